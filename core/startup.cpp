// Start-up and run lifecycle of the door.
#include "core/startup.h"

#include <cstdlib>

void door_main(int, char**) { std::exit(0); }
