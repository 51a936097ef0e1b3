// SPDX-License-Identifier: Apache-2.0
// Choosing a COM port's line from CORVIDEX_COM1 ... CORVIDEX_COM4.
#include "platform/pc/line.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace pc {

std::string line_setting(int com) {
    std::string name = "CORVIDEX_COM" + std::to_string(com);
    const char* v = std::getenv(name.c_str());
    return v != nullptr ? v : "";
}

std::unique_ptr<Line> open_line(int com) {
    if (com < 1 || com > 4) return nullptr;
    std::string s = line_setting(com);
    if (s.empty()) return open_tty_line("/dev/ttyS" + std::to_string(com - 1));
    if (s == "none") return nullptr;
    if (s == "stdio") return open_stream_line(0, 1, true);
    if (s.rfind("fd:", 0) == 0) {
        const char* digits = s.c_str() + 3;
        char* end = nullptr;
        errno = 0;
        long fd = std::strtol(digits, &end, 10);
        if (errno != 0 || end == digits || *end != '\0' || fd < 0 || fd > INT_MAX) return nullptr;
        if (fcntl(static_cast<int>(fd), F_GETFD) < 0) return nullptr;  // not inherited
        return open_stream_line(static_cast<int>(fd), static_cast<int>(fd), false);
    }
    return open_tty_line(s);
}

}  // namespace pc
