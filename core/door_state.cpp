// The global door state and its single point of initialisation.
#include "core/door_state.h"

#include <cstdlib>

#include "platform/dos_fs.h"

DoorState door;

void reset_door_state() { door = DoorState{}; }

namespace {

// A host directory as an absolute Linux path ending in '/': the fields may be relative to the
// start directory, and resolving them for every change would cost a look-up per file. A
// directory that does not resolve (yet) is kept as given and tried again next time.
struct ResolvedDir {
    std::string in, start, out;

    const std::string& of(const std::string& dir) {
        if (!in.empty() && dir == in && door.start_dir == start) return out;
        std::string full = dir;
        const bool relative = !dir.empty() && dir[0] != '/' && dir[0] != '\\' && !(dir.size() >= 2 && dir[1] == ':');
        if (relative && door.start_dir.empty()) {
            // Relative to whatever is current (tools, tests): left for each open to resolve.
            in.clear();
            out = dir;
            return out;
        }
        if (relative) full = door.start_dir + "/" + dir;
        const std::string resolved = dir.empty() ? std::string() : dos::resolve(full);
        if (resolved.empty()) {
            in.clear();
            out = dir;
            return out;
        }
        in = dir;
        start = door.start_dir;
        out = resolved.back() == '/' ? resolved : resolved + "/";
        return out;
    }
};

}  // namespace

HostContext door_host_context() {
    static ResolvedDir data, msgs;
    HostContext ctx;
    ctx.data_dir = data.of(door.host_config.data_dir());
    ctx.msgs_dir = msgs.of(door.host_config.msgs_dir());
    // Beside corvidex.usr, which every node of the BBS shares.
    ctx.journal_path = door.start_dir.empty() ? std::string("CORVIDEX.JNL") : door.start_dir + "/CORVIDEX.JNL";
    ctx.no_write = door.no_write != 0;
    // CORVIDEX_LOCK_WAIT: door-clock seconds a node waits for another's lock (default 30).
    static const double wait = [] {
        const char* env = std::getenv("CORVIDEX_LOCK_WAIT");
        const double v = env ? std::strtod(env, nullptr) : 0;
        return v > 0 ? v : 30.0;
    }();
    ctx.lock_wait_s = wait;
    return ctx;
}
