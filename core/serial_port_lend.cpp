// Placeholder for lending the line to a child program until the real driver provides it.
#include "core/serial_port.h"

bool port_lend_line(int&, int&) { return false; }
void port_take_back_line() {}
