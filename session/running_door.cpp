// SPDX-License-Identifier: Apache-2.0
// The running door's one state, handed down from here.
#include "session/running_door.h"

DoorState door;
