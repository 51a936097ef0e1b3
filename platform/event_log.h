// The sysop's event log: one whole line per event (a call, a transfer, a refusal, a failure).
#pragma once

#include <string_view>

namespace event_log {

// Appends one line; the log adds the time (and, once set, node and user) in front. A log that
// cannot be written never stops the door. Without CORVIDEX_LOG nothing is written.
void write(std::string_view text);

}  // namespace event_log
