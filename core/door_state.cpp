// SPDX-License-Identifier: Apache-2.0
// The door's directories and host context, as a run's state names them.
#include "core/door_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/door_user_record.h"
#include "host/journal.h"
#include "platform/dos_fs.h"

namespace {

bool is_relative(const std::string& dir) {
    return !dir.empty() && dir[0] != '/' && dir[0] != '\\' && !(dir.size() >= 2 && dir[1] == ':');
}

std::string with_slash(std::string dir) {
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
    return dir;
}

// A directory as an absolute Linux path ending in '/': resolving it for every file would cost a
// look-up per file. A relative field is taken from the BBS directory, wherever the door stands.
// A directory that does not resolve (yet) is kept as named from the BBS directory (so it still
// names no other place) and tried again next time.
struct ResolvedDir {
    std::string in, base, out;
    bool have = false;

    const std::string& of(const std::string& bbs, const std::string& dir) {
        if (have && dir == in && bbs == base) return out;
        // An empty field is the BBS directory, as a name relative to it always was.
        const std::string named = is_relative(dir) || dir.empty() ? with_slash(bbs) + dir : dir;
        const std::string resolved = named.empty() ? std::string() : dos::resolve(named);
        if (resolved.empty()) {
            have = false;
            out = named.empty() ? named : with_slash(named);
            return out;
        }
        have = true;
        in = dir;
        base = bbs;
        out = with_slash(resolved);
        return out;
    }
};

}  // namespace

std::string door_bbs_dir(const DoorState& s) {
    static ResolvedDir bbs;
    const std::string named = s.start_dir.empty() ? dos::current_dir() : s.start_dir;
    return bbs.of(std::string(), named);
}

std::string door_data_dir(const DoorState& s) {
    static ResolvedDir dir;
    return dir.of(door_bbs_dir(s), s.host_config.data_dir());
}

std::string door_msgs_dir(const DoorState& s) {
    static ResolvedDir dir;
    return dir.of(door_bbs_dir(s), s.host_config.msgs_dir());
}

std::string door_gfiles_dir(const DoorState& s) {
    static ResolvedDir dir;
    return dir.of(door_bbs_dir(s), s.host_config.gfiles_dir());
}

std::string door_work_dir(const DoorState& s) {
    static ResolvedDir dir;
    const std::string field = s.host_config.temp_dir();
    // An empty field names no directory, never the BBS directory itself: a place that cannot
    // exist, so that every file named in it fails to open and nothing is cleaned there.
    if (field.empty()) return with_slash(door_bbs_dir(s)) + ":no work directory:/";
    return dir.of(door_bbs_dir(s), field);
}

std::string door_bbs_path(const DoorState& s, const std::string& name) {
    return is_relative(name) ? door_bbs_dir(s) + name : name;
}

HostContext door_host_context(const DoorState& s) {
    HostContext ctx;
    ctx.data_dir = door_data_dir(s);
    ctx.msgs_dir = door_msgs_dir(s);
    ctx.journal_path = journal_path_for(door_bbs_dir(s));
    ctx.door_dir = s.start_dir;
    ctx.no_write = s.no_write != 0;
    // CORVIDEX_LOCK_WAIT: door-clock seconds a node waits for another's lock (default 30).
    static const double wait = [] {
        const char* env = std::getenv("CORVIDEX_LOCK_WAIT");
        const double v = env ? std::strtod(env, nullptr) : 0;
        return v > 0 ? v : 30.0;
    }();
    ctx.lock_wait_s = wait;
    return ctx;
}
