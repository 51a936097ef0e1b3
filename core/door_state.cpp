// The global door state and its single point of initialisation.
#include "core/door_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/door_user_record.h"
#include "platform/dos_fs.h"

DoorState door;

void reset_door_state() {
    door = DoorState{};
}

namespace {

// A host directory as an absolute Linux path ending in '/': the fields may be relative to the
// start directory, and resolving them for every change would cost a look-up per file. A
// directory that does not resolve (yet) is kept as given and tried again next time.
struct ResolvedDir {
    std::string in, base, out;

    // Relative fields are taken from the current directory, as every open of the door has always
    // taken them (operations make the start directory current first).
    const std::string& of(const std::string& dir) {
        const bool relative =
            !dir.empty() && dir[0] != '/' && dir[0] != '\\' && !(dir.size() >= 2 && dir[1] == ':');
        std::string here;
        if (relative) {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd) == nullptr) {
                out = dir;
                in.clear();
                return out;
            }
            here = cwd;
        }
        if (!in.empty() && dir == in && here == base) return out;
        const std::string resolved = dir.empty() ? std::string() : dos::resolve(dir);
        if (resolved.empty()) {
            in.clear();
            out = dir;
            return out;
        }
        in = dir;
        base = here;
        out = resolved.back() == '/' ? resolved : resolved + "/";
        return out;
    }
};

// The journal lies beside corvidex.usr, the one file of the door that every node of the BBS must
// share: where nodes start in directories of their own, corvidex.usr there is a link to the one
// file, and the journal goes beside that file, so that every node rolls back what any node left.
std::string journal_path(const std::string& start_dir) {
    static std::string start, found;
    static bool beside_users = false;
    if (!found.empty() && start == start_dir) {
        // Once corvidex.usr is there, the journal goes beside it; until then one stat a change
        // tells (not a listing of the directory).
        struct stat st;
        if (beside_users || ::stat((start_dir + "/" + DOOR_USER_FILE).c_str(), &st) != 0)
            return found;
    }
    start = start_dir;
    const std::string dir = start_dir.empty() ? std::string(".") : start_dir;
    const std::string users = dos::resolve(dir + "/" + DOOR_USER_FILE);
    if (!users.empty()) {
        if (char* real = realpath(users.c_str(), nullptr)) {
            std::string path(real);
            std::free(real);
            beside_users = true;
            found = path.substr(0, path.find_last_of('/') + 1) + "CORVIDEX.JNL";
            return found;
        }
    }
    // No corvidex.usr yet (a new BBS): the start directory, where the first save makes it.
    beside_users = false;
    found = start_dir.empty() ? std::string("CORVIDEX.JNL") : start_dir + "/CORVIDEX.JNL";
    return found;
}

}  // namespace

HostContext door_host_context(const DoorState& s) {
    static ResolvedDir data, msgs;
    HostContext ctx;
    ctx.data_dir = data.of(s.host_config.data_dir());
    ctx.msgs_dir = msgs.of(s.host_config.msgs_dir());
    ctx.journal_path = journal_path(s.start_dir);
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

HostContext door_host_context() {
    return door_host_context(door);
}
