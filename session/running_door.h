// SPDX-License-Identifier: Apache-2.0
// The running door's one state, held here and handed down from here to every layer below.
#pragma once

#include "core/door_state.h"

extern DoorState door;
