// corvset: the sysop's configuration program for corvidex.cfg. Without arguments it is the
// full-screen editor; "corvset QWKE ON|OFF", "corvset CHARSET AUTO" and the others change one
// setting line without a screen, for scripts and for settings the screens do not show.
#include <cstdio>
#include <string>

#include "config/corvset.h"

int main(int argc, char** argv) {
    if (argc == 1) return corvset::run();
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: corvset [QWKE ON|OFF | KEEP <days> | LOG <place> | CHARSET "
                     "CP437|UTF8|AUTO | TIMEFIT ON|OFF]\n");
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
