// SPDX-License-Identifier: Apache-2.0
// Running external programs: archivers, external protocols and the transfer driver, started
// from configured command templates with the placeholders %1 to %5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DoorState;

// Longest command line the door starts (160-byte buffers); run_program refuses longer ones.
inline constexpr std::size_t COMMAND_LINE_MAX = 159;
// Longest expanded transfer command (80-byte buffers).
inline constexpr std::size_t TRANSFER_COMMAND_MAX = 79;
// Most argument words after the program word; run_program refuses a command with more.
inline constexpr int MAX_ARGUMENT_WORDS = 28;
// Room for the child's command tail.
inline constexpr std::size_t COMMAND_TAIL_MAX = 126;

// Fills %1..%5 of `templ` into `out`; %<other> vanishes with its percent sign, a trailing % is
// dropped. Values are inserted unchanged.
void expand_template(std::string& out, const std::string& templ, const std::string& p1,
                     const std::string& p2, const std::string& p3, const std::string& p4,
                     const std::string& p5);

// Replaces the program word of `command` by the full path the DOS search finds for it (searching
// `dir` where the DOS search looks in the current directory; empty: the door's current one), or
// by start_dir + "\" + word when nothing is found. Returns `command`.
std::string& find_program(std::string& command, const std::string& start_dir,
                          const std::string& dir = {});

// The argument words the child receives: split at every blank, ending at the first empty word,
// and only the leading words whose command tail fits in 126 characters.
std::vector<std::string> command_words(const std::string& command);

// Shows the command on the local screen, runs it in `dir` (an absolute directory; empty: the door's
// current one) and waits. In remote mode the child gets the
// caller's line as stdin and stdout. Returns the exit code, or -1 when it cannot be started
// (also for a line longer than COMMAND_LINE_MAX or with more than MAX_ARGUMENT_WORDS words).
int16_t run_program(const DoorState& s, const std::string& command, const std::string& dir = {});
// How the program of the last run_program ended, for the log ("ended by SIGPIPE", "ended with
// exit code 3", "was ended by the door").
std::string last_program_end();
