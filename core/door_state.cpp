// The global door state and its single point of initialisation.
#include "core/door_state.h"

DoorState door;

void reset_door_state() { door = DoorState{}; }
