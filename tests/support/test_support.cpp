// SPDX-License-Identifier: Apache-2.0
// Shared test fixtures: temporary directories, the demo BBS, byte and tree helpers.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_user.h"
#include "platform/dos_fs.h"
#include "tests/support/door_host_wrappers.h"

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvidex-test-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    if (::testing::Test::HasFailure() && std::getenv("CORVIDEX_KEEP_TMP")) {
        std::fprintf(stderr, "kept test directory %s\n", path_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool patch_file(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!f) return false;
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

TreeSnapshot snapshot_tree(const std::string& root) {
    TreeSnapshot snap;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            snap[rel] = "<link>" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            snap[rel] = "<dir>";
        else
            snap[rel] = read_file(it->path().string());
    }
    return snap;
}

std::string diff_trees(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string out;
    for (const auto& [name, bytes] : before) {
        auto it = after.find(name);
        if (it == after.end()) {
            out += "removed " + name + "\n";
        } else if (it->second != bytes) {
            std::size_t i = 0;
            while (i < bytes.size() && i < it->second.size() && bytes[i] == it->second[i]) ++i;
            out += "changed " + name + " at byte " + std::to_string(i) + " (size " +
                   std::to_string(bytes.size()) + " -> " + std::to_string(it->second.size()) +
                   ")\n";
        }
    }
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) out += "added " + name + "\n";
    return out;
}

std::string compare_trees(const std::string& a, const std::string& b) {
    return diff_trees(snapshot_tree(a), snapshot_tree(b));
}

DemoOptions TestBbs::default_options() {
    DemoOptions o;
    o.edition = CORVIDEX_EDITION;
    return o;
}

TestBbs::TestBbs(DemoOptions options) : TestBbs(own_, options) {}

TestBbs::TestBbs(DoorState& state, DemoOptions options) : state_(&state) {
    DoorState& s = *state_;
    s = DoorState{};
    if (dir_.path().empty() || write_demo_bbs(dir_.path(), options) != 0) return;
    if (dos::set_current_dir(dir_.path()) != 0) return;
    s.start_dir = dos::current_dir();
    dos::File f;
    if (!f.open("CONFIG.DAT", dos::OpenMode::read_only)) return;
    ok_ = f.read(s.host_config.bytes.data(), s.host_config.bytes.size()) ==
          static_cast<long>(s.host_config.bytes.size());
}

int TestBbs::load_user(int n) {
    DoorState& s = *state_;
    if (!read_user_record(s, n, s.host_user).ok()) return -1;
    s.user_number = static_cast<int16_t>(n);
    load_user_fields(s);
    return 0;
}

bool TestBbs::write_chain(int user, int ansi, const std::string& speed) const {
    std::string text;
    for (int line = 1; line <= 20; ++line) {
        text += line == 1    ? std::to_string(user)
                : line == 14 ? std::to_string(ansi)
                : line == 20 ? speed
                             : "";
        text += "\r\n";
    }
    return write_file(file("chain.txt"), text);
}

}  // namespace test_support
