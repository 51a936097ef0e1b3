// SPDX-License-Identifier: Apache-2.0
// The dsz command line and the lrzsz command that does the same transfer on stdin/stdout.
#pragma once

#include <string>
#include <vector>

namespace compat {

// `args` are the words after "dsz". Returns the lrzsz program name followed by its arguments,
// or an empty list with `error` set. The line is the adapter's own stdin/stdout, so "port" and
// "speed" are accepted and ignored, as are the handshake and buffer options of dsz.
std::vector<std::string> dsz_to_lrzsz(const std::vector<std::string>& args, std::string& error);

}  // namespace compat
