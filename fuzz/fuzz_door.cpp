// SPDX-License-Identifier: Apache-2.0
// The door's state on the fuzzers' scratch BBS, as start-up leaves it for the demo caller.
#include "fuzz/fuzz_door.h"

#include "core/door_host.h"
#include "core/door_state.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_bbs.h"

namespace fuzz {

DoorState& reset_scratch_state() {
    static DoorState state;
    const std::string& root = scratch_bbs();
    state = DoorState{};
    if (dos::set_current_dir(root) != 0) fail("cannot enter the scratch BBS");
    state.start_dir = dos::current_dir();
    dos::File f;
    if (!f.open("CONFIG.DAT", dos::OpenMode::read_only) ||
        f.read(state.host_config.bytes.data(), state.host_config.bytes.size()) !=
            static_cast<long>(state.host_config.bytes.size()))
        fail("cannot read the scratch CONFIG.DAT");
    state.local_mode = 1;
    if (!read_user_record(door_read_context(state), demo::CALLER_USER, state.host_user).ok())
        fail("cannot read the caller's record");
    state.user_number = demo::CALLER_USER;
    load_user_fields(state);
    return state;
}

}  // namespace fuzz
