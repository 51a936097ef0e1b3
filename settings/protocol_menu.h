// SPDX-License-Identifier: Apache-2.0
// The selection screens for the caller's transfer protocol and compression type.
#pragma once

#include <string>

// Both change door.door_user in memory only (saved when the configuration menu is left), and
// accept any listed choice, configured or not.
void protocol_menu();
void compression_menu();
