// SPDX-License-Identifier: Apache-2.0
// change_dir: a DOS path made the current directory, for tests.
#include "tests/support/change_dir.h"

#include <cctype>

#include "core/door_state.h"
#include "platform/dos_fs.h"

namespace {
bool is_separator(char c) {
    return c == '\\' || c == '/';
}
}  // namespace

std::string trim_dir_path(const std::string& path) {
    std::string p = path;
    bool lone_separator = p.size() == 1;
    bool drive_root = p.size() == 3 && p[1] == ':';
    if (!p.empty() && is_separator(p.back()) && !lone_separator && !drive_root) p.pop_back();
    return p;
}

int change_dir(const std::string& path) {
    // An empty path names no directory (the work directory must never silently be the current
    // one); the whole path is used: cutting a long one could land in another directory.
    if (path.empty()) return -1;
    std::string p = trim_dir_path(path);
    if (p.size() >= 2 && p[1] == ':') {
        // A lower-case letter names the same drive (DOS drive letters carry no case).
        int letter = std::toupper(static_cast<unsigned char>(p[0]));
        if (letter >= 'A' && letter <= 'Z') dos::set_drive(letter - 'A');
    }
    return dos::set_current_dir(p) == 0 ? 0 : -1;
}

int change_to_work_dir(const DoorState& s) {
    const std::string work = s.host_config.temp_dir();
    if (work.empty()) return -1;
    // Only a path with neither a drive nor a leading separator depends on where the door stands.
    bool relative = !(work.size() >= 2 && work[1] == ':') && !is_separator(work[0]);
    if (relative && change_dir(s.start_dir) != 0) return -1;
    return change_dir(work);
}
