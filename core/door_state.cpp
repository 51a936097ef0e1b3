// The global door state and its single point of initialisation.
#include "core/door_state.h"

#include <cstdlib>

DoorState door;

void reset_door_state() { door = DoorState{}; }

HostContext door_host_context() {
    HostContext ctx;
    ctx.data_dir = door.host_config.data_dir();
    ctx.msgs_dir = door.host_config.msgs_dir();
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
