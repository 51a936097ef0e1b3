// SPDX-License-Identifier: Apache-2.0
// Fuzzes the reply import over any reply message file: the input is the .MSG file of the
// caller's reply packet, opened as the door opens it and imported into the scratch BBS (posts,
// local and network e-mail, control replies). Whenever an input changed the BBS, the message
// base must still be sound (and in no-write mode nothing may change); then the files it changed
// are put back for the next input.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/door_state.h"
#include "fuzz/fuzz_door.h"
#include "tools/bbscheck/bbs_check.h"
#include "upload/reply_import.h"
#include "upload/reply_packet.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;  // path -> bytes

// Every file the import may write lies in these: STATUS.DAT, the post indexes, EMAIL.DAT,
// USER.LST and the network files in DATA, the text stores in MSGS, corvidex.usr at the root,
// the caller's record of imported replies in CORVFP (put back too, so no input is skipped for
// an earlier one).
const char* const WRITABLE_DIRS[] = {"DATA", "MSGS", "", "CORVFP"};

bool slurp(const std::string& path, std::string& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

void spill(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fuzz::fail("cannot put a scratch file back");
    close(fd);
}

// The regular files of the writable directories (the root's own files only, not its tree).
std::vector<std::string> writable_files(const std::string& root) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const char* d : WRITABLE_DIRS) {
        const fs::path dir = fs::path(root) / d;
        if (*d == '\0') {
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.is_regular_file()) files.push_back(e.path().string());
            continue;
        }
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) files.push_back(e.path().string());
    }
    return files;
}

Snapshot snapshot(const std::string& root) {
    Snapshot s;
    std::string bytes;
    for (const std::string& p : writable_files(root))
        if (slurp(p, bytes)) s[p] = bytes;
    return s;
}

// Files that differ from the snapshot (changed, added or removed).
std::vector<std::string> changed_files(const std::string& root, const Snapshot& pristine) {
    std::vector<std::string> changed;
    std::string bytes;
    std::size_t seen = 0;
    for (const std::string& p : writable_files(root)) {
        auto it = pristine.find(p);
        if (it == pristine.end()) {
            changed.push_back(p);
            continue;
        }
        ++seen;
        if (!slurp(p, bytes) || bytes != it->second) changed.push_back(p);
    }
    if (seen != pristine.size())
        for (const auto& [p, bytes_before] : pristine)
            if (!fs::exists(p)) changed.push_back(p);
    return changed;
}

// Which files may have changed since the last look, told by the kernel: reading every writable
// file after every input cost more than the import itself. Only the files named in an event are
// compared with the snapshot; a file no event names has not been written. A directory made since
// (CORVFP) is watched from then on and its files taken as named; when the kernel's queue ran
// over, every file is compared.
class Watch {
  public:
    explicit Watch(const std::string& root) : root_(root) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) fuzz::fail("inotify_init1");
        add(root, /*recursive=*/false);
        std::error_code ec;
        for (const char* d : WRITABLE_DIRS)
            if (*d != '\0' && fs::is_directory(fs::path(root) / d, ec))
                add((fs::path(root) / d).string(), true);
    }

    // The files named since the last call; false when the queue ran over.
    bool named(std::set<std::string>& out) {
        alignas(inotify_event) char buf[65536];
        bool whole = true;
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) whole = false;
                auto it = dirs_.find(e->wd);
                if (it == dirs_.end() || e->len == 0) continue;
                const std::string path = it->second + "/" + e->name;
                if (!(e->mask & IN_ISDIR)) {
                    if (it->second != root_ || !writable_dir(e->name)) out.insert(path);
                    continue;
                }
                // A new directory: only the writable ones count, whatever lies in them.
                if (!(e->mask & (IN_CREATE | IN_MOVED_TO))) continue;
                if (it->second == root_ && !writable_dir(e->name)) continue;
                add(path, true);
                std::error_code ec;
                for (const auto& f : fs::recursive_directory_iterator(path, ec))
                    if (f.is_regular_file()) out.insert(f.path().string());
            }
        }
        return whole;
    }

  private:
    static bool writable_dir(const char* name) {
        for (const char* d : WRITABLE_DIRS)
            if (*d != '\0' && std::string(d) == name) return true;
        return false;
    }
    void add(const std::string& dir, bool recursive) {
        const uint32_t mask = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        const int wd = inotify_add_watch(fd_, dir.c_str(), mask);
        if (wd < 0) fuzz::fail("inotify_add_watch");
        dirs_[wd] = dir;
        if (!recursive) return;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_directory()) add(e.path().string(), false);
    }

    std::string root_;
    int fd_ = -1;
    std::map<int, std::string> dirs_;  // watch -> directory
};

// The named files that differ from the snapshot (changed, added or removed).
std::vector<std::string> differing(const std::set<std::string>& named, const Snapshot& pristine) {
    std::vector<std::string> changed;
    std::string bytes;
    for (const std::string& p : named) {
        auto it = pristine.find(p);
        const bool now = slurp(p, bytes);
        if (it == pristine.end() ? now : (!now || bytes != it->second)) changed.push_back(p);
    }
    return changed;
}

void restore(const std::vector<std::string>& changed, const Snapshot& pristine) {
    for (const std::string& p : changed) {
        auto it = pristine.find(p);
        if (it == pristine.end()) {
            fs::remove(p);
        } else {
            fs::create_directories(fs::path(p).parent_path());
            spill(p, it->second);
        }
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
        fuzz::put_file("DATA/NOSTORE.SUB", reinterpret_cast<const uint8_t*>(empty_index.data()),
                       empty_index.size());
        return r;
    }();
    static const Snapshot pristine = [] {
        // The checker's verdict on the untouched base, which an input that changes none of the
        // files it reads leaves as it is.
        CheckReport report;
        if (check_bbs(root, report) != CHECK_CLEAN) fuzz::fail("the scratch base is not sound");
        return snapshot(root);
    }();
    // Made after the snapshot, so that its first look names only what the inputs wrote; the
    // restores are named too, and compare equal to the snapshot.
    static Watch watch(root);
    static const std::string work_dir = door_work_dir(fuzz::reset_scratch_state());
    static const std::string message_path = work_dir + "MY_GREAT.MSG";

    DoorState& door = fuzz::reset_scratch_state();
    // The packet's own first block is never imported: its last byte picks no-write mode, under
    // which nothing at all may change.
    const bool no_write = size >= 128 && data[127] == 'N';
    door.no_write = no_write ? 1 : 0;
    // The reply message file as the packet's archiver would have left it in the work directory.
    spill(message_path, std::string(reinterpret_cast<const char*>(data), size));
    ReplyFile file;
    if (!file.open(work_dir, "MY_GREAT.MSG")) fuzz::fail("cannot open the reply message file");
    import_reply_messages(door, file, door.user_number, door.start_dir);
    unlink(message_path.c_str());

    // An input that changed nothing leaves the sound demo base as it was.
    std::set<std::string> named;
    const std::vector<std::string> changed =
        watch.named(named) ? differing(named, pristine) : changed_files(root, pristine);
    if (changed.empty()) return 0;
    if (no_write) {
        for (const std::string& p : changed) std::fprintf(stderr, "WRITTEN: %s\n", p.c_str());
        fuzz::fail("the import wrote to the BBS in no-write mode");
    }
    // Most inputs change only the door's own files (the record of imported replies, the caller's
    // settings), which the checker does not read: its verdict is then the untouched base's.
    const bool base_changed = std::any_of(changed.begin(), changed.end(), [](const std::string& p) {
        return p.compare(0, root.size() + 8, root + "/CORVFP/") != 0 && p != root + "/corvidex.usr";
    });
    CheckReport report;
    if (base_changed && check_bbs(root, report) != CHECK_CLEAN) {
        for (const std::string& d : report.damage) std::fprintf(stderr, "DAMAGE: %s\n", d.c_str());
        fuzz::fail("the import left the message base damaged");
    }
    restore(changed, pristine);
    return 0;
}
