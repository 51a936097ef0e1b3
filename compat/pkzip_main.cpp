// SPDX-License-Identifier: Apache-2.0
// pkzip on Linux: the DOS add command lines over Info-ZIP zip, with DOS wildcards expanded here
// into explicit names (zip itself packs nothing for "*.*").
#include <stdio.h>

#include <string>
#include <vector>

#include "compat/adapter_support.h"

namespace {

constexpr int BAD_COMMAND_LINE = 16;  // zip's own codes, so a caller sees the same meanings
constexpr int NOTHING_TO_DO = 12;

int usage(const char* why) {
    fprintf(stderr,
            "pkzip: %s\n"
            "usage: pkzip [-a|-u|-f|-m] [-ex|-en|-ef|-es|-e0] ARCHIVE [PATTERN...]\n",
            why);
    return BAD_COMMAND_LINE;
}

}  // namespace

int main(int argc, char** argv) {
    if (compat::answer_version(argc, argv, "pkzip")) return 0;
    std::string mode;   // zip's option for -u, -f, -m; empty: add and replace
    std::string level;  // zip's compression level
    std::string archive_word;
    std::vector<std::string> patterns;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-' && archive_word.empty()) {
            for (std::size_t k = 1; k < word.size(); ++k) {
                char c = static_cast<char>(word[k] | 0x20);
                if (c == 'a') continue;
                if (c == 'u' || c == 'f' || c == 'm') {
                    mode = std::string("-") + c;
                } else if (c == 'e') {
                    char how = k + 1 < word.size() ? static_cast<char>(word[k + 1] | 0x20) : 'x';
                    if (k + 1 < word.size()) ++k;
                    switch (how) {
                        case 'x':
                            level = "-9";
                            break;
                        case 'n':
                            level = "-6";
                            break;
                        case 'f':
                            level = "-3";
                            break;
                        case 's':
                            level = "-1";
                            break;
                        case '0':
                            level = "-0";
                            break;
                        default:
                            return usage("unknown compression option");
                    }
                } else {
                    return usage(("unsupported option " + word).c_str());
                }
            }
        } else if (archive_word.empty()) {
            archive_word = word;
        } else {
            patterns.push_back(word);
        }
    }
    if (archive_word.empty()) return usage("no archive named");
    if (patterns.empty()) patterns.push_back("*.*");  // pkzip's default: every file

    std::string archive = compat::find_archive(archive_word, ".zip", true);
    if (archive.empty()) {
        fprintf(stderr, "pkzip: cannot make %s: its directory does not exist\n",
                archive_word.c_str());
        return BAD_COMMAND_LINE;
    }
    compat::Expansion files = compat::expand_dos_patterns(patterns, archive);
    for (const std::string& p : files.unmatched)
        fprintf(stderr, "pkzip: no file matches %s\n", p.c_str());
    if (files.names.empty()) {
        fprintf(stderr, "pkzip: nothing to add to %s\n", archive_word.c_str());
        return NOTHING_TO_DO;
    }

    std::string zip = compat::require_real_tool("pkzip", "zip");
    if (zip.empty()) return compat::TOOL_MISSING;
    // Flat names, no directory entries, no wildcard handling of its own: the names are final.
    std::vector<std::string> cmd = {zip, "-q", "-j", "-D", "-nw"};
    if (!mode.empty()) cmd.push_back(mode);
    if (!level.empty()) cmd.push_back(level);
    cmd.push_back(archive);
    cmd.push_back("--");
    cmd.insert(cmd.end(), files.names.begin(), files.names.end());
    return compat::run_tool(cmd, true);
}
