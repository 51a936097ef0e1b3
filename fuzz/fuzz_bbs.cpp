// SPDX-License-Identifier: Apache-2.0
// The fuzzers' scratch BBS: one demo BBS per process in a temporary directory.
#include "fuzz/fuzz_bbs.h"

#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "host/host_records.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_bbs.h"

namespace fuzz {

namespace {

std::string root_dir;
std::map<std::string, std::string> originals;  // rel -> bytes; absent means no file

void remove_root() {
    if (!root_dir.empty()) std::filesystem::remove_all(root_dir);
}

std::string slurp(const std::string& path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HostContext context;

void enter_root() {
    if (dos::set_current_dir(root_dir) != 0) fail("cannot enter the scratch BBS");
}

}  // namespace

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

const std::string& scratch_bbs() {
    if (!root_dir.empty()) return root_dir;
    // In memory where the system has it: every input writes and reads back these files.
    char shm_tmpl[] = "/dev/shm/corvidex-fuzz-XXXXXX";
    char tmpl[] = "/tmp/corvidex-fuzz-XXXXXX";
    if (mkdtemp(shm_tmpl) != nullptr)
        root_dir = shm_tmpl;
    else if (mkdtemp(tmpl) != nullptr)
        root_dir = tmpl;
    else
        fail("mkdtemp");
    std::atexit(remove_root);
    DemoOptions options;
    if (write_demo_bbs(root_dir, options) != 0) fail("cannot write the demo BBS");
    // The door's clock runs fast so that no pause of an input costs real time. Set on the clock
    // itself: writing the demo BBS has read the clock (and the variable) already, and a pause
    // of 3 s took 3 s. Even a pause of nothing sleeps for the timer slack (50 us by default).
    setenv("CORVIDEX_TIME_SCALE", "0.000001", 1);
    door_clock::set_time_scale(1e-12);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    setenv("CORVIDEX_CONSOLE", "none", 1);
    enter_root();
    HostConfig config;
    dos::File f;
    if (!f.open("CONFIG.DAT", dos::OpenMode::read_only) ||
        f.read(config.bytes.data(), config.bytes.size()) != static_cast<long>(config.bytes.size()))
        fail("cannot read the scratch CONFIG.DAT");
    context.data_dir = config.data_dir();
    context.msgs_dir = config.msgs_dir();
    context.journal_path = root_dir + "/CORVIDEX.JNL";  // a change takes only a whole path
    return root_dir;
}

void put_file(const std::string& rel, const uint8_t* data, std::size_t size) {
    const std::string path = scratch_bbs() + "/" + rel;
    if (!originals.count(rel)) {
        bool exists = false;
        std::string bytes = slurp(path, exists);
        originals[rel] = exists ? bytes : std::string("\0<none>", 7);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fail("cannot write a scratch file");
}

void restore_file(const std::string& rel) {
    auto it = originals.find(rel);
    if (it == originals.end()) return;
    const std::string path = scratch_bbs() + "/" + rel;
    if (it->second == std::string("\0<none>", 7)) {
        std::filesystem::remove(path);
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(it->second.data(), static_cast<std::streamsize>(it->second.size()));
}

const HostContext& scratch_context() {
    scratch_bbs();
    enter_root();
    return context;
}

}  // namespace fuzz
