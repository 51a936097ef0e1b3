// SPDX-License-Identifier: Apache-2.0
// Lending the caller's line to a child program: the virtual PC's hand-off for the open port.
#include <fcntl.h>

#include "core/serial_port.h"
#include "platform/pc/machine.h"

namespace {
int lent_port = 0;
}

bool port_lend_line(int& in_fd, int& out_fd) {
    int port = port_number();
    pc::ChildLine line;
    if (port == 0 || !pc::line_for_child(port, line)) return false;
    lent_port = port;
    in_fd = line.in_fd;
    out_fd = line.out_fd;
    return true;
}

void port_take_back_line() {
    if (lent_port == 0) return;
    pc::line_back_from_child(lent_port);
    lent_port = 0;
}

int port_null_line() {
    return open("/dev/null", O_RDWR | O_CLOEXEC);
}
