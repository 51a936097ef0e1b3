// Shared by the fuzzers: a scratch demo BBS made once per process, current, with the door state
// loaded from it, whose files each input may overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The BBS root (Linux path); made and entered on the first call. Aborts when it cannot be made:
// a fuzzer without its BBS would only report false findings.
const std::string& scratch_bbs();

// Replaces a file of the BBS (path relative to its root) with the given bytes.
void put_file(const std::string& rel, const uint8_t* data, std::size_t size);
// Puts a file back as the demo BBS had it (removes it when the demo has none).
void restore_file(const std::string& rel);

// Back to the BBS root with the state as loaded after start-up (the caller's record, no
// no-write mode), for a fresh input.
void reset_scratch_state();

// A crash the sanitizers would not see: the fuzzer stops on it as on any other finding.
[[noreturn]] void fail(const char* what);

}  // namespace fuzz
