// SPDX-License-Identifier: Apache-2.0
// pkunzip on Linux: extraction over Info-ZIP unzip for reply packets from untrusted callers.
// Only plain files with safe relative names are extracted, flat, through a private directory;
// links, absolute paths, ".." members and hidden names are refused, and an archive whose listing
// is far beyond a reply packet's size is refused whole before anything is written.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compat/adapter_support.h"
#include "compat/extract_guard.h"
#include "compat/unpack_limits.h"
#include "compat/zip_members.h"
#include "platform/dos_fs.h"

namespace {

// unzip's own codes, so a caller sees the same meanings.
constexpr int ARCHIVE_NOT_FOUND = 9;
constexpr int BAD_COMMAND_LINE = 10;
constexpr int NOTHING_EXTRACTED = 11;

int usage(const char* why) {
    fprintf(stderr, "pkunzip: %s\nusage: pkunzip [-o|-n] [-d] [-t|-v] ARCHIVE [PATTERN...]\n", why);
    return BAD_COMMAND_LINE;
}

bool wanted(const std::vector<std::string>& patterns, const std::string& member) {
    std::size_t cut = member.find_last_of("/\\");
    std::string base = cut == std::string::npos ? member : member.substr(cut + 1);
    for (const std::string& p : patterns) {
        std::size_t pcut = p.find_last_of("\\/:");
        if (dos::wildcard_match(pcut == std::string::npos ? p : p.substr(pcut + 1), base))
            return true;
    }
    return patterns.empty();
}

// Ended by the door (hang-up, time-out, signal): the private directory has been removed.
int ended() {
    return 128 + compat::end_signal();
}

int too_large(const std::string& archive_word, const char* why) {
    fprintf(stderr, "pkunzip: %s refused: %s\n", archive_word.c_str(), why);
    return compat::ARCHIVE_TOO_LARGE;
}

uint64_t add_capped(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The command line: options before the archive's name, patterns after it.
struct Command {
    bool overwrite = false;
    char action = 'x';  // x extract, t test, v view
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
                if (ch == 'o')
                    c.overwrite = true;
                else if (ch == 'n')
                    c.overwrite = false;
                else if (ch == 't' || ch == 'v')
                    c.action = ch;
                else if (ch == 'd')  // a caller's directories are never recreated
                    fprintf(stderr,
                            "pkunzip: -d ignored: files are extracted without directories\n");
                else
                    return usage(("unsupported option " + word).c_str());
            }
        } else if (c.archive_word.empty()) {
            c.archive_word = word;
        } else {
            c.patterns.push_back(word);
        }
    }
    return c.archive_word.empty() ? usage("no archive named") : 0;
}

// The members that may come out, as unzip patterns, from the archive's listing; an archive far
// beyond a reply packet is refused whole. 0, or the exit code.
int select_members(const Command& c, const std::string& unzip, const std::string& archive,
                   std::vector<std::string>& selected) {
    // The member count first, so that a listing of a huge archive is never read whole.
    std::string listing;
    int rc = compat::capture_tool({unzip, "-Z", "-h", archive}, listing);
    if (compat::end_signal()) return ended();
    if (rc != 0) {
        fprintf(stderr, "pkunzip: %s is damaged or unreadable (unzip code %d)\n",
                c.archive_word.c_str(), rc);
        return rc;
    }
    if (compat::zipinfo_entry_count(listing) > compat::MAX_MEMBERS)
        return too_large(c.archive_word, "too many members for a reply packet");
    // The listing decides what may come out; the private directory checks what did.
    rc = compat::capture_tool({unzip, "-Z", "-s", archive}, listing);
    if (compat::end_signal()) return ended();
    if (rc != 0) {
        fprintf(stderr, "pkunzip: cannot read %s (unzip code %d)\n", c.archive_word.c_str(), rc);
        return rc;
    }
    const std::vector<compat::ZipMember> members = compat::parse_zipinfo_listing(listing);
    uint64_t largest = 0, total = 0;
    for (const compat::ZipMember& m : members) {
        largest = std::max(largest, m.size);
        total = add_capped(total, m.size);
    }
    struct stat st {};
    stat(archive.c_str(), &st);
    const long count =
        std::max(compat::zipinfo_entry_count(listing), static_cast<long>(members.size()));
    if (const char* why =
            compat::listing_refusal(count, largest, total, static_cast<uint64_t>(st.st_size)))
        return too_large(c.archive_word, why);
    for (const compat::ZipMember& m : members) {
        if (m.type == 'd' || (!m.name.empty() && m.name.back() == '/')) continue;  // flat
        const char* why = compat::member_refusal(m);
        if (why == nullptr && compat::is_hidden_member(m.name)) why = "a hidden name";
        if (why == nullptr && m.name.size() > compat::MAX_NAME_BYTES) why = "a name too long";
        if (why != nullptr) {
            fprintf(stderr, "pkunzip: refused %s: %s\n", m.name.c_str(), why);
            continue;
        }
        if (wanted(c.patterns, m.name)) selected.push_back(compat::literal_unzip_pattern(m.name));
    }
    if (selected.empty()) {
        fprintf(stderr, "pkunzip: nothing safe to extract from %s\n", c.archive_word.c_str());
        return NOTHING_EXTRACTED;
    }
    return 0;
}

// Extracts the selected members into a private directory and moves the safe ones here.
int extract_selected(const Command& c, const std::string& unzip, const std::string& archive,
                     const std::vector<std::string>& selected) {
    compat::PrivateDir work;
    if (!work.create("pkunzip")) {
        perror("pkunzip: cannot make a directory to extract into");
        return BAD_COMMAND_LINE;
    }
    std::vector<std::string> cmd = {unzip, "-qq", "-o", "-j", "-d", work.path(), archive};
    cmd.insert(cmd.end(), selected.begin(), selected.end());
    // The cap holds even where the listing's sizes lie.
    const int rc = compat::run_tool(cmd, true, compat::MAX_MEMBER_BYTES);
    if (compat::end_signal()) return ended();
    if (rc == 128 + SIGXFSZ)
        return too_large(c.archive_word, "a member is larger than its listing says");
    // 1 is a warning and 11 a member that did not match its listed name; both leave the rest.
    if (rc != 0 && rc != 1 && rc != 11) {
        fprintf(stderr, "pkunzip: %s is damaged or unreadable (unzip code %d)\n",
                c.archive_word.c_str(), rc);
        return rc;
    }
    compat::AdoptResult done = compat::adopt_extracted(work.path(), c.overwrite, {}, "pkunzip");
    if (done.failed > 0) return NOTHING_EXTRACTED;
    if (done.moved + done.kept == 0) {
        fprintf(stderr, "pkunzip: nothing safe to extract from %s\n", c.archive_word.c_str());
        return NOTHING_EXTRACTED;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (compat::answer_version(argc, argv, "pkunzip")) return 0;
    Command c;
    if (int rc = parse_command(argc, argv, c); rc != 0) return rc;

    std::string archive = compat::find_archive(c.archive_word, ".zip", false);
    if (archive.empty()) {
        fprintf(stderr, "pkunzip: archive %s not found\n", c.archive_word.c_str());
        return ARCHIVE_NOT_FOUND;
    }
    std::string unzip = compat::require_real_tool("pkunzip", "unzip");
    if (unzip.empty()) return compat::TOOL_MISSING;
    if (c.action == 't') return compat::run_tool({unzip, "-tqq", archive}, true);
    if (c.action == 'v') return compat::run_tool({unzip, "-l", archive}, false);

    compat::watch_end_signals();
    std::vector<std::string> selected;
    if (int rc = select_members(c, unzip, archive, selected); rc != 0) return rc;
    return extract_selected(c, unzip, archive, selected);
}
