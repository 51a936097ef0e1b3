// Fuzzes the reply import over any reply message file: the input is the .MSG file of the
// caller's reply packet, imported into the scratch BBS (posts, local and network e-mail, control
// replies). Afterwards the message base must still be sound, and the BBS is put back as it was
// for the next input.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/door_state.h"
#include "fuzz/fuzz_bbs.h"
#include "host/host_records.h"
#include "host/le_bytes.h"
#include "tools/bbscheck/bbs_check.h"
#include "upload/reply_import.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) s[fs::relative(e.path(), root).string()] = slurp(e.path());
    return s;
}

// Puts every file back as the snapshot has it and removes what the import added.
void restore(const std::string& root, const Snapshot& pristine) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (!pristine.count(rel)) fs::remove(e.path());
    }
    for (const auto& [rel, bytes] : pristine) {
        const fs::path p = fs::path(root) / rel;
        std::error_code ec;
        if (fs::exists(p, ec) && fs::file_size(p, ec) == bytes.size() && slurp(p) == bytes) continue;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string root = [] {
        const std::string& r = fuzz::scratch_bbs();
        // No key is ever read from the fuzzer's own input.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        // The demo's NOSTORE sub names texts of a store that is missing; the first post would
        // create the store under those old headers. Old damage, not the import's: start it empty.
        const std::string empty_index(100, '\0');
        fuzz::put_file("DATA/NOSTORE.SUB", reinterpret_cast<const uint8_t*>(empty_index.data()), empty_index.size());
        return r;
    }();
    static const Snapshot pristine = snapshot(root);

    fuzz::reset_scratch_state();
    door.door_user.set_protocol(1);
    door.door_user.set_compression(0);
    // The packet is already unpacked: the caller's archiver only has to succeed.
    le::put_text(door.host_config.bytes.data(), config_dat::ARCHIVERS + config_dat::ARC_EXTRACT,
                 config_dat::ARC_COMMAND_LEN, "true %1 %2");
    fuzz::put_file("TEMP/MY_GREAT.REP", data, 0);
    fuzz::put_file("TEMP/MY_GREAT.MSG", data, size);

    reply_import(door.user_number, door.start_dir, door.speed_text);

    CheckReport report;
    if (check_bbs(root, report) != CHECK_CLEAN) {
        for (const std::string& d : report.damage) std::fprintf(stderr, "DAMAGE: %s\n", d.c_str());
        fuzz::fail("the import left the message base damaged");
    }
    restore(root, pristine);
    return 0;
}
