// Stand-in for the local console until platform/console.cpp lands (weak: the real one wins
// wherever it is linked). To be deleted then.
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "platform/console.h"

namespace console {
[[gnu::weak]] void init(bool) {}
[[gnu::weak]] void restore() {}
[[gnu::weak]] void write(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }
[[gnu::weak]] void newline() { std::fputc('\n', stdout); }
[[gnu::weak]] void clear() { std::fputs("\x1b[2J\x1b[H", stdout); }
[[gnu::weak]] bool key_waiting() { return false; }
[[gnu::weak]] int read_key() {
    std::fflush(stdout);
    unsigned char c;
    return ::read(0, &c, 1) == 1 ? c : -1;
}
[[gnu::weak]] std::string read_line() {
    std::fflush(stdout);
    std::string s;
    std::getline(std::cin, s);
    return s;
}
}  // namespace console
