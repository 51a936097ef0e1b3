// SPDX-License-Identifier: Apache-2.0
// Shared by the fuzzers: a scratch demo BBS made once per process, current, whose files each
// input may overwrite. The door's state is loaded from it by fuzz_door.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_files.h"

namespace fuzz {

// The BBS root (Linux path); made and entered on the first call. Aborts when it cannot be made:
// a fuzzer without its BBS would only report false findings.
const std::string& scratch_bbs();

// Replaces a file of the BBS (path relative to its root) with the given bytes.
void put_file(const std::string& rel, const uint8_t* data, std::size_t size);
// Puts a file back as the demo BBS had it (removes it when the demo has none).
void restore_file(const std::string& rel);

// Back to the BBS root, for a fresh input: the host's directories as its CONFIG.DAT names them,
// writing (no no-write mode).
const HostContext& scratch_context();

// A crash the sanitizers would not see: the fuzzer stops on it as on any other finding.
[[noreturn]] void fail(const char* what);

}  // namespace fuzz
