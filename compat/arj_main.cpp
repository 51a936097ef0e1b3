// SPDX-License-Identifier: Apache-2.0
// arj in front of Debian's arj: the add commands get DOS wildcards expanded into explicit names
// (the real arj's "*.*" leaves out names without a dot), the extract command "e" goes through a
// private directory so that an untrusted archive yields plain files only (after its listing
// was checked against a reply packet's bounds), and every other command line reaches the real
// arj unchanged.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "compat/adapter_support.h"
#include "compat/arj_listing.h"
#include "compat/extract_guard.h"
#include "compat/unpack_limits.h"
#include "platform/dos_fs.h"

namespace {

constexpr int ARJ_WARNING = 1;  // arj's own code for "nothing done / file not found"

struct ArjLine {
    std::string command;                // lower case
    std::vector<std::size_t> switches;  // argv indexes
    int archive = -1;                   // argv index
    int base_dir = -1;                  // argv index of a directory argument after the archive
    std::vector<std::size_t> files;     // argv indexes of the file arguments
};

bool is_dir_word(const std::string& w) {
    return !w.empty() && (w.back() == '\\' || w.back() == '/');
}

// Switches start with '-' anywhere on the line until "--"; the first other word is the
// archive, a directory word right after it the base (or destination) directory.
ArjLine parse(const std::vector<std::string>& args) {
    ArjLine line;
    line.command = args.size() > 1 ? args[1] : "";
    for (char& c : line.command) c = static_cast<char>(c | 0x20);
    bool switches_end = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (!switches_end && w == "--") {
            switches_end = true;
            line.switches.push_back(i);
        } else if (!switches_end && w.size() > 1 && w[0] == '-') {
            line.switches.push_back(i);
        } else if (line.archive < 0) {
            line.archive = static_cast<int>(i);
        } else if (line.base_dir < 0 && line.files.empty() && is_dir_word(w)) {
            line.base_dir = static_cast<int>(i);
        } else {
            line.files.push_back(i);
        }
    }
    return line;
}

bool has_switch(const std::vector<std::string>& args, const ArjLine& line, const char* sw) {
    for (std::size_t i : line.switches)
        if (args[i] == sw) return true;
    return false;
}

// A name that arj would read as a switch or a list file gets a "./" in front (arj drops it).
std::string plain_name(const std::string& name) {
    return (!name.empty() && (name[0] == '-' || name[0] == '!')) ? "./" + name : name;
}

std::vector<std::string> expand_adds(const std::vector<std::string>& args, const ArjLine& line) {
    std::string archive = compat::find_archive(args[line.archive], ".arj", true);
    std::string base = line.base_dir >= 0 ? args[line.base_dir] : std::string();
    std::vector<std::string> out;
    std::vector<std::string> patterns;
    bool explicit_names = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool is_file = std::find(line.files.begin(), line.files.end(), i) != line.files.end();
        if (!is_file) {
            // An archive found under another letter case is the one meant.
            out.push_back(static_cast<int>(i) == line.archive &&
                                  compat::find_archive(args[i], ".arj", false) == archive
                              ? archive
                              : args[i]);
            continue;
        }
        if (compat::has_wildcard(args[i]) && args[i][0] != '!') {
            patterns.push_back(args[i]);
        } else {
            out.push_back(args[i]);
            explicit_names = true;
        }
    }
    // arj adds "*.*" when no file is named; the DOS meaning of that is every file.
    if (line.files.empty()) patterns.push_back("*.*");
    if (patterns.empty()) return out;
    compat::Expansion files = compat::expand_dos_patterns(patterns, archive, base);
    for (const std::string& p : files.unmatched)
        fprintf(stderr, "arj: no file matches %s\n", p.c_str());
    if (files.names.empty() && !explicit_names) return {};
    for (const std::string& n : files.names) out.push_back(plain_name(n));
    return out;
}

std::string base_name(const std::string& name) {
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& base) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        std::size_t cut = p.find_last_of("\\/:");
        return dos::wildcard_match(cut == std::string::npos ? p : p.substr(cut + 1), base);
    });
}

// The listing against a reply packet's bounds; the names to extract go into `names` (their own
// spelling, as arj matches names exactly). 0 when extraction may go on, else the exit code.
int check_listing(const std::string& arj, const std::string& archive, const std::string& word,
                  const std::vector<std::string>& patterns, std::vector<std::string>& names) {
    std::string listing;
    int rc = compat::capture_tool({arj, "v", archive}, listing);
    if (compat::end_signal()) return 128 + compat::end_signal();
    if (rc != 0) {
        fprintf(stderr, "arj: %s is damaged or unreadable (arj code %d)\n", word.c_str(), rc);
        return rc;
    }
    const std::vector<compat::ArjMember> members = compat::parse_arj_listing(listing);
    uint64_t largest = 0, total = 0;
    for (const compat::ArjMember& m : members) {
        largest = std::max(largest, m.size);
        total = m.size > UINT64_MAX - total ? UINT64_MAX : total + m.size;
    }
    struct stat st {};
    stat(archive.c_str(), &st);
    if (const char* why = compat::listing_refusal(static_cast<long>(members.size()), largest, total,
                                                  static_cast<uint64_t>(st.st_size))) {
        fprintf(stderr, "arj: %s refused: %s\n", word.c_str(), why);
        return compat::ARCHIVE_TOO_LARGE;
    }
    for (const compat::ArjMember& m : members) {
        std::string base = base_name(m.name);
        // Hidden files would stay in the work directory out of sight; a name arj would read as
        // a switch, a list file or a wildcard is not asked for by name.
        const char* why = nullptr;
        if (!base.empty() && base[0] == '.')
            why = "a hidden name";
        else if (base.empty() || base[0] == '-' || base[0] == '!' ||
                 base.find_first_of("*?") != std::string::npos ||
                 base.size() > compat::MAX_NAME_BYTES)
            why = "an unusable name";
        if (why != nullptr) {
            fprintf(stderr, "arj: refused %s: %s\n", m.name.c_str(), why);
            continue;
        }
        if (matches_any(patterns, base) &&
            std::find(names.begin(), names.end(), base) == names.end())
            names.push_back(base);
    }
    return 0;
}

// "arj e": extracted without paths into a private directory (hard links off), then only plain
// files are moved into the current directory; the DOS wildcards select among them.
int safe_extract(const std::string& arj, const std::vector<std::string>& args,
                 const ArjLine& line) {
    std::string archive = compat::find_archive(args[line.archive], ".arj", false);
    if (archive.empty()) {
        fprintf(stderr, "arj: archive %s not found\n", args[line.archive].c_str());
        return 6;  // arj's "cannot open archive"
    }
    std::vector<std::string> patterns;
    for (std::size_t i : line.files) patterns.push_back(args[i]);
    const bool overwrite = has_switch(args, line, "-y") || has_switch(args, line, "-o");

    compat::watch_end_signals();
    std::vector<std::string> names;
    int checked = check_listing(arj, archive, args[line.archive], patterns, names);
    if (checked != 0) return checked;
    if (names.empty()) {
        fprintf(stderr, "arj: nothing safe to extract from %s\n", args[line.archive].c_str());
        return ARJ_WARNING;
    }

    compat::PrivateDir work;
    if (!work.create("arj")) {
        perror("arj: cannot make a directory to extract into");
        return 2;
    }
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> cmd = {arj, "e"};
    for (std::size_t i : line.switches)
        if (args[i] != "--") cmd.push_back(args[i]);
    cmd.push_back("-2h");
    cmd.push_back(
        "-y");  // a fresh directory: the only questions left are about the archive's own duplicates
    cmd.push_back(archive);
    // Only the members asked for; the listing bounds their number, so the line stays short.
    cmd.insert(cmd.end(), names.begin(), names.end());
    int rc = compat::TOOL_MISSING;
    if (here >= 0 && chdir(work.path().c_str()) == 0) {
        rc = compat::run_tool(cmd, false, compat::MAX_MEMBER_BYTES);
        if (fchdir(here) != 0) rc = 2;
    }
    if (here >= 0) close(here);
    if (compat::end_signal()) return 128 + compat::end_signal();
    if (rc == 128 + SIGXFSZ) {
        fprintf(stderr, "arj: %s refused: a member is larger than its listing says\n",
                args[line.archive].c_str());
        return compat::ARCHIVE_TOO_LARGE;
    }
    if (rc != 0 && rc != ARJ_WARNING) {
        fprintf(stderr, "arj: %s could not be extracted (arj code %d)\n",
                args[line.archive].c_str(), rc);
        return rc;
    }
    compat::AdoptResult done = compat::adopt_extracted(work.path(), overwrite, patterns, "arj");
    if (done.failed > 0) return 2;
    if (done.moved + done.kept == 0) {
        fprintf(stderr, "arj: nothing safe to extract from %s\n", args[line.archive].c_str());
        return ARJ_WARNING;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (compat::answer_version(argc, argv, "arj")) return 0;
    std::vector<std::string> args(argv, argv + argc);
    std::string arj = compat::require_real_tool("arj", "arj");
    if (arj.empty()) return compat::TOOL_MISSING;
    args[0] = arj;
    ArjLine line = parse(args);
    const bool adds =
        line.command == "a" || line.command == "u" || line.command == "f" || line.command == "m";
    if (adds && line.archive >= 0) {
        std::vector<std::string> cmd = expand_adds(args, line);
        if (cmd.empty()) {
            fprintf(stderr, "arj: nothing to add to %s\n", args[line.archive].c_str());
            return ARJ_WARNING;
        }
        compat::exec_tool("arj", cmd);
    }
    if (line.command == "e" && line.archive >= 0 && line.base_dir < 0) {
        return safe_extract(arj, args, line);
    }
    compat::exec_tool("arj", args);
}
