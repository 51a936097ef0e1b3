// SPDX-License-Identifier: Apache-2.0
// corvset: the sysop's configuration program for corvidex.cfg. Without arguments it is the
// full-screen editor; "corvset QWKE ON|OFF", "corvset CHARSET AUTO" and the others change one
// setting line without a screen, for scripts and for settings the screens do not show.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/corvset.h"

namespace {

const char* const USAGE =
    "usage: corvset [QWKE ON|OFF | KEEP <days> | LOG <file>|syslog|none | CHARSET CP437|UTF8|AUTO "
    "| TIMEFIT ON|OFF]\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return corvset::run();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvset (Corvidex/QWK) %s\n", CORVIDEX_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        std::puts(
            "Without arguments: the full-screen editor of corvidex.cfg in the current directory.\n"
            "  QWKE ON|OFF     whether packets speak QWKE\n"
            "  KEEP <days>     how long imported replies are remembered (1-3650)\n"
            "  LOG <file>      the door's log file, or syslog, or none\n"
            "  CHARSET <set>   the callers' terminals: CP437, UTF8 or AUTO (a probe)\n"
            "  TIMEFIT ON|OFF  whether a download is cut to the caller's time left");
        return 0;
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return corvset::EXIT_NOT_SAVED;
    }
    CorvsetValues values;
    std::string why;
    if (load_config(values, why) < 0 || apply_setting(values, argv[1], argv[2], why) != 0 ||
        save_config(values, why) != 0) {
        std::fprintf(stderr, "Corvset: %s\n", why.c_str());
        return corvset::EXIT_IO_ERROR;
    }
    std::printf("Configuration file saved!\n");
    return corvset::EXIT_SAVED;
}
