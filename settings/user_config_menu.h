// SPDX-License-Identifier: Apache-2.0
// The caller's configuration menu: main-menu item 5.
#pragma once

#include <string>

struct DoorState;

void user_config_menu(DoorState& s);
