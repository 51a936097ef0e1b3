// SPDX-License-Identifier: Apache-2.0
// The virtual PC as a whole: the 8259 at 0x20-0x21 and a UART slot at each COM address. A COM
// port's UART appears when its addresses are first touched, if its line (CORVIDEX_COMn) opens;
// otherwise nothing answers there. The lines stay open for the life of the process, as the
// hardware would; what is queued for them is written out at exit.
//
// Lending the line to a child program (a transfer program drives the port itself):
//
//   pc::ChildLine fds;
//   if (pc::line_for_child(com, fds)) {      // the UART has stopped reading the line
//       process::run(argv, {fds.in_fd, fds.out_fd});
//       pc::line_back_from_child(com);       // the UART reads it again
//   }
//
// line_for_child first writes out what the door has queued, then stops the UART reading its
// line and makes the descriptors blocking, as a child expects them; bytes the UART had already
// read stay for the door. While lent, a hang-up of the line still drops carrier.
#pragma once

#include <cstddef>

#include "platform/pc/uart.h"

namespace pc {

void ensure_machine();

// False when COM `com` has no UART or its line is gone.
bool line_for_child(int com, ChildLine& line);
void line_back_from_child(int com);

// Tests: every line closed and every device as at power-on (lines are opened again, from the
// environment, on the next access).
void reset_machine();
// Tests: bytes COM `com`'s UART has read from its line and the program not yet taken.
std::size_t uart_rx_backlog(int com);

}  // namespace pc
