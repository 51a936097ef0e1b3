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

// pkzip's -e levels as zip's: maximal, normal, fast, super-fast, stored.
const char* zip_level(char how) {
    switch (how) {
        case 'x':
            return "-9";
        case 'n':
            return "-6";
        case 'f':
            return "-3";
        case 's':
            return "-1";
        case '0':
            return "-0";
        default:
            return nullptr;
    }
}

struct Command {
    std::string mode;   // zip's option for -u, -f, -m; empty: add and replace
    std::string level;  // zip's compression level
    std::string archive_word;
    std::vector<std::string> patterns;
};

// 0, or the exit code of a command line that cannot be run.
int parse_command(int argc, char** argv, Command& c) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-' && c.archive_word.empty()) {
            for (std::size_t k = 1; k < word.size(); ++k) {
                char ch = static_cast<char>(word[k] | 0x20);
                if (ch == 'a') continue;
                if (ch == 'u' || ch == 'f' || ch == 'm') {
                    c.mode = {'-', ch};
                } else if (ch == 'e') {
                    char how = k + 1 < word.size() ? static_cast<char>(word[k + 1] | 0x20) : 'x';
                    if (k + 1 < word.size()) ++k;
                    const char* level = zip_level(how);
                    if (level == nullptr) return usage("unknown compression option");
                    c.level = level;
                } else {
                    return usage(("unsupported option " + word).c_str());
                }
            }
        } else if (c.archive_word.empty()) {
            c.archive_word = word;
        } else {
            c.patterns.push_back(word);
        }
    }
    return c.archive_word.empty() ? usage("no archive named") : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (compat::answer_version(argc, argv, "pkzip")) return 0;
    Command c;
    if (int rc = parse_command(argc, argv, c); rc != 0) return rc;
    if (c.patterns.empty()) c.patterns.push_back("*.*");  // pkzip's default: every file

    std::string archive = compat::find_archive(c.archive_word, ".zip", true);
    if (archive.empty()) {
        fprintf(stderr, "pkzip: cannot make %s: its directory does not exist\n",
                c.archive_word.c_str());
        return BAD_COMMAND_LINE;
    }
    compat::Expansion files = compat::expand_dos_patterns(c.patterns, archive);
    for (const std::string& p : files.unmatched)
        fprintf(stderr, "pkzip: no file matches %s\n", p.c_str());
    if (files.names.empty()) {
        fprintf(stderr, "pkzip: nothing to add to %s\n", c.archive_word.c_str());
        return NOTHING_TO_DO;
    }

    std::string zip = compat::require_real_tool("pkzip", "zip");
    if (zip.empty()) return compat::TOOL_MISSING;
    // Flat names, no directory entries, no wildcard handling of its own: the names are final.
    std::vector<std::string> cmd = {zip, "-q", "-j", "-D", "-nw"};
    if (!c.mode.empty()) cmd.push_back(c.mode);
    if (!c.level.empty()) cmd.push_back(c.level);
    cmd.push_back(archive);
    cmd.push_back("--");
    cmd.insert(cmd.end(), files.names.begin(), files.names.end());
    return compat::run_tool(cmd, true);
}
