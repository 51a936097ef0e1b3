// SPDX-License-Identifier: Apache-2.0
// bbscheck: checks a BBS's message base without changing it. Exit 0 when there is no damage
// (leaked blocks allowed), 1 on damage, 2 when the BBS cannot be read.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/bbscheck/bbs_check.h"

int main(int argc, char** argv) {
    std::string dir = ".";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("bbscheck (Corvidex/QWK) %s\n", CORVIDEX_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: bbscheck [BBSDIR]   (or --version)\n"
                "Checks the message base of the BBS whose CONFIG.DAT lies in BBSDIR (default: the\n"
                "current directory): posts, e-mail, text stores, serials, pointers, network "
                "files.\n"
                "Exit 0: no damage (leaked blocks are harmless); 1: damage; 2: the BBS cannot be "
                "read.\n");
            return 0;
        }
        if (i > 1 || argv[i][0] == '-') {
            std::fprintf(stderr, "usage: bbscheck [BBSDIR]\n");
            return CHECK_UNREADABLE;
        }
        dir = argv[i];
    }
    CheckReport report;
    const int result = check_bbs(dir, report);
    std::fputs(format_report(dir, report, result).c_str(),
               result == CHECK_UNREADABLE ? stderr : stdout);
    return result;
}
