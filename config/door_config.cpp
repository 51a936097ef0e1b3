// corvidex.cfg reader: implementation pending.
#include "config/door_config.h"

int16_t read_max_messages(const std::string&) { return 0; }
