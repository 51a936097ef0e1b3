// SPDX-License-Identifier: Apache-2.0
// What the DOS-command adapters share: finding the real Linux tool behind an adapter, running it
// without a shell, and turning DOS file patterns into explicit file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

// Exit code when the real tool cannot be found or started (the shell's "not found").
constexpr int TOOL_MISSING = 127;

// A command line of "--version" alone: prints which adapter of which release this is and
// returns true. No DOS command line of the door's is ever that.
bool answer_version(int argc, char** argv, const char* adapter);

// The real tool `name` along PATH, skipping the adapters' own directory (compared by resolved
// path) and any file that is this adapter itself; empty when there is none.
std::string find_real_tool(std::string_view name);

// find_real_tool, with a clear message on stderr from `adapter` when the tool is missing.
std::string require_real_tool(std::string_view adapter, std::string_view name);

// Runs argv (argv[0] a path from find_real_tool) and waits: its exit code, or TOOL_MISSING when
// it cannot be started. `quiet` gives the tool /dev/null for input and the adapter's stderr for
// output, so that it never reads or writes the caller's line. The tool stays in the adapter's
// process group, which the door ends as a whole; `max_file_bytes` (0: none) caps every file
// it writes. After watch_end_signals, an ending signal ends the tool at once.
int run_tool(const std::vector<std::string>& argv, bool quiet, uint64_t max_file_bytes = 0);

// Like run_tool with `quiet`, but the tool's output is returned in `out` (stderr stays stderr).
int capture_tool(const std::vector<std::string>& argv, std::string& out);

// From now on SIGTERM, SIGHUP and SIGINT only note that the adapter is to end: the running tool
// is ended and the adapter cleans up (its private directory) before it exits.
void watch_end_signals();
// The ending signal that arrived, or 0.
int end_signal();

// Replaces this process by the tool; on failure a message and exit TOOL_MISSING.
[[noreturn]] void exec_tool(std::string_view adapter, const std::vector<std::string>& argv);

bool has_wildcard(std::string_view word);

// A name without a dot in its last component.
bool lacks_extension(std::string_view name);

// The Linux path of an archive named in DOS terms, found without regard to case. When `name`
// has no extension, `default_ext` (".zip") is tried as well; with `for_create` a missing archive
// gets the path it will be created at (the given spelling, plus `default_ext` when it had none).
// Empty when it cannot be found (or its directory does not exist).
std::string find_archive(std::string_view name, std::string_view default_ext, bool for_create);

struct Expansion {
    std::vector<std::string> names;      // as the tool should receive them, without duplicates
    std::vector<std::string> unmatched;  // patterns that matched no ordinary file
};

// The ordinary files (neither directories, hidden names nor links) that the DOS patterns match,
// in the order of the patterns and sorted within each; a pattern may carry a directory part,
// which the names keep. `archive` (a Linux path, may be empty) is never among them. With
// `relative_to_dir`, patterns are looked up below that directory and the names are relative
// to it.
Expansion expand_dos_patterns(const std::vector<std::string>& patterns, const std::string& archive,
                              const std::string& relative_to_dir = {});

}  // namespace compat
