// Placeholders for subsystems still being built, so that the door links. Each goes when the real
// function lands.
#include <string>

#include "core/console_io.h"
#include "settings/door_user.h"
#include "settings/user_config_menu.h"

