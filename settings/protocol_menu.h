// SPDX-License-Identifier: Apache-2.0
// The selection screens for the caller's transfer protocol and compression type.
#pragma once

#include <string>

struct DoorState;

// Both change s.door_user in memory only (saved when the configuration menu is left), and
// accept any listed choice, configured or not.
void protocol_menu(DoorState& s);
void compression_menu(DoorState& s);
