// SPDX-License-Identifier: Apache-2.0
// mkbbs: writes a complete demo BBS in WWIV 4.2x format into a directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mkbbs/demo_bbs.h"

namespace {

int usage(const char* why, FILE* to = stderr) {
    std::fprintf(to,
                 "mkbbs: %s\n"
                 "usage: mkbbs [--edition 64|32] [--large [--coded]] [--large-reply] DIR\n"
                 "  --edition 64|32  USER.LST records for the 64-sub (832 bytes) or 32-sub (700 "
                 "bytes) door\n"
                 "  --large          64 subs of 254 posts, long texts, 50 personal mails\n"
                 "  --coded          with --large: colour codes and centred lines in the posts, as "
                 "real ones have\n"
                 "  --large-reply    also a reply packet of 1,000 replies\n"
                 "  --version        the version\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    DemoOptions options;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--edition") {
            if (i + 1 >= argc) return usage("--edition needs 64 or 32");
            std::string e = argv[++i];
            if (e != "64" && e != "32") return usage(("unknown edition '" + e + "'").c_str());
            options.edition = e == "64" ? 64 : 32;
        } else if (a == "--large") {
            options.large = true;
        } else if (a == "--coded") {
            options.coded = true;
        } else if (a == "--large-reply") {
            options.large_reply = true;
        } else if (a == "-h" || a == "--help") {
            usage("writes a demo BBS", stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("mkbbs (Corvidex/QWK) %s\n", CORVIDEX_VERSION);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option '" + a + "'").c_str());
        } else if (!dir.empty()) {
            return usage("only one directory may be given");
        } else {
            dir = a;
        }
    }
    if (dir.empty()) return usage("no directory given");
    if (options.coded && !options.large) return usage("--coded needs --large");
    if (write_demo_bbs(dir, options) != 0) {
        std::fprintf(stderr, "mkbbs: could not write the demo BBS into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
