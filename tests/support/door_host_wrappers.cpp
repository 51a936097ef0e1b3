// SPDX-License-Identifier: Apache-2.0
#include "tests/support/door_host_wrappers.h"

#include "core/door_host.h"
#include "core/door_state.h"

HostResult write_user_record(int n, const HostUser& record) {
    return write_user_record(door_host_context(), n, record);
}

uint32_t read_modem_port_speed() {
    return read_modem_port_speed(door_read_context());
}

bool ansi_only_excluded(const SubBoard& sub) {
    return ansi_only_excluded(sub, door.ansi);
}

bool open_text_store(TextStore& store, std::string_view store_name) {
    return store.open(door_read_context(), store_name);
}
