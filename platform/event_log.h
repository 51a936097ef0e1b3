// SPDX-License-Identifier: Apache-2.0
// The sysop's event log: one whole line per event (a call, a transfer, a refusal, a failure).
//
// Where the lines go: CORVIDEX_LOG names a file ("none" for no file); without it, the file that
// start-up names with use_default_file (corvidex.log in the BBS directory). CORVIDEX_SYSLOG=yes
// also sends every line to syslog (facility user, tag "corvidex"); CORVIDEX_LOG=syslog sends them
// to syslog alone. Rotation is left to logrotate: the file is opened anew for every line.
#pragma once

#include <string>
#include <string_view>

namespace event_log {

// Appends one line; the log adds the time (and, once set, node and user) in front. A log that
// cannot be written never stops the door. Without CORVIDEX_LOG and before use_default_file,
// nothing is written.
void write(std::string_view text);

// The file the log uses when CORVIDEX_LOG is not set (a Linux path; relative paths are made
// absolute now, before the door changes directory). Empty: no default file.
void use_default_file(const std::string& path);
// The sysop's choice from corvidex.cfg, when CORVIDEX_LOG does not override it: "syslog" (syslog
// alone), "none" (no log), or a file name (from the BBS directory, current now). Empty: as before.
void use_configured(const std::string& choice);
// Node and user shown on every later line: `node` as the sysop knows the line (CORVIDEX_NODE, or
// the port), `user_number` 0 while the caller is not known.
void set_session(std::string_view node, int user_number, std::string_view user_name);

// "<what> <file>: <the system's error text>" for a failure with an errno value.
void failure(std::string_view what, std::string_view file, int error_number);

// The destination file now in force (empty for none): for messages that point the sysop to it.
std::string file_path();

}  // namespace event_log
