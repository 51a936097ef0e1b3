// SPDX-License-Identifier: Apache-2.0
// Host operations with the running door's directories and caller filled in, for tests that
// act as the door would. The door itself calls host/ with a context.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_records.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"

// Writes user n's record in place; skipped (HOST_OK) in no-write mode.
HostResult write_user_record(int n, const HostUser& record);
// MODEM.DAT's port speed, read whole from the data directory; 0 when it cannot be read.
uint32_t read_modem_port_speed();
// True when the sub is only for ANSI callers and the caller (door.ansi) has none.
bool ansi_only_excluded(const SubBoard& sub);
// Opens the store in door.host_config's message directory; see TextStore::open.
bool open_text_store(TextStore& store, std::string_view store_name);
