// SPDX-License-Identifier: Apache-2.0
// The door's state on the fuzzers' scratch BBS, as start-up leaves it for the demo caller.
#include "fuzz/fuzz_door.h"

#include "core/door_host.h"
#include "core/door_state.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_bbs.h"

namespace fuzz {

void reset_scratch_state() {
    const std::string& root = scratch_bbs();
    reset_door_state();
    if (dos::set_current_dir(root) != 0) fail("cannot enter the scratch BBS");
    door.start_dir = dos::current_dir();
    dos::File f;
    if (!f.open("CONFIG.DAT", dos::OpenMode::read_only) ||
        f.read(door.host_config.bytes.data(), door.host_config.bytes.size()) !=
            static_cast<long>(door.host_config.bytes.size()))
        fail("cannot read the scratch CONFIG.DAT");
    door.local_mode = 1;
    if (!read_user_record(demo::CALLER_USER, door.host_user).ok())
        fail("cannot read the caller's record");
    door.user_number = demo::CALLER_USER;
    load_user_fields();
}

}  // namespace fuzz
