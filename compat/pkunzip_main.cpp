// pkunzip on Linux: extraction over Info-ZIP unzip for reply packets from untrusted callers.
// Only plain files with safe relative names are extracted, flat, through a private directory;
// links, absolute paths and ".." members are refused.
#include <stdio.h>

#include <string>
#include <vector>

#include "compat/adapter_support.h"
#include "compat/extract_guard.h"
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

}  // namespace

int main(int argc, char** argv) {
    bool overwrite = false;
    char action = 'x';  // x extract, t test, v view
    std::string archive_word;
    std::vector<std::string> patterns;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-' && archive_word.empty()) {
            for (std::size_t k = 1; k < word.size(); ++k) {
                char c = static_cast<char>(word[k] | 0x20);
                if (c == 'o')
                    overwrite = true;
                else if (c == 'n')
                    overwrite = false;
                else if (c == 't' || c == 'v')
                    action = c;
                else if (c == 'd')  // a caller's directories are never recreated
                    fprintf(stderr,
                            "pkunzip: -d ignored: files are extracted without directories\n");
                else
                    return usage(("unsupported option " + word).c_str());
            }
        } else if (archive_word.empty()) {
            archive_word = word;
        } else {
            patterns.push_back(word);
        }
    }
    if (archive_word.empty()) return usage("no archive named");

    std::string archive = compat::find_archive(archive_word, ".zip", false);
    if (archive.empty()) {
        fprintf(stderr, "pkunzip: archive %s not found\n", archive_word.c_str());
        return ARCHIVE_NOT_FOUND;
    }
    std::string unzip = compat::require_real_tool("pkunzip", "unzip");
    if (unzip.empty()) return compat::TOOL_MISSING;
    if (action == 't') return compat::run_tool({unzip, "-tqq", archive}, true);
    if (action == 'v') return compat::run_tool({unzip, "-l", archive}, false);

    // The listing decides what may come out; the private directory checks what did.
    std::string listing;
    int rc = compat::capture_tool({unzip, "-Z", "-s", archive}, listing);
    if (rc != 0) {
        fprintf(stderr, "pkunzip: cannot read %s (unzip code %d)\n", archive_word.c_str(), rc);
        return rc;
    }
    std::vector<std::string> selected;
    for (const compat::ZipMember& m : compat::parse_zipinfo_listing(listing)) {
        if (m.type == 'd' || (!m.name.empty() && m.name.back() == '/')) continue;  // flat
        if (const char* why = compat::member_refusal(m)) {
            fprintf(stderr, "pkunzip: refused %s: %s\n", m.name.c_str(), why);
            continue;
        }
        if (wanted(patterns, m.name)) selected.push_back(compat::literal_unzip_pattern(m.name));
    }
    if (selected.empty()) {
        fprintf(stderr, "pkunzip: nothing safe to extract from %s\n", archive_word.c_str());
        return NOTHING_EXTRACTED;
    }

    compat::PrivateDir work;
    if (!work.create("pkunzip")) {
        perror("pkunzip: cannot make a directory to extract into");
        return BAD_COMMAND_LINE;
    }
    std::vector<std::string> cmd = {unzip, "-qq", "-o", "-j", "-d", work.path(), archive};
    cmd.insert(cmd.end(), selected.begin(), selected.end());
    rc = compat::run_tool(cmd, true);
    // 1 is a warning and 11 a member that did not match its listed name; both leave the rest.
    if (rc != 0 && rc != 1 && rc != 11) {
        fprintf(stderr, "pkunzip: %s is damaged or unreadable (unzip code %d)\n",
                archive_word.c_str(), rc);
        return rc;
    }
    compat::AdoptResult done = compat::adopt_extracted(work.path(), overwrite, {}, "pkunzip");
    if (done.failed > 0) return NOTHING_EXTRACTED;
    if (done.moved + done.kept == 0) {
        fprintf(stderr, "pkunzip: nothing safe to extract from %s\n", archive_word.c_str());
        return NOTHING_EXTRACTED;
    }
    return 0;
}
