// SPDX-License-Identifier: Apache-2.0
// Local-screen messages naming the configured command behind a program that cannot be found.
#include "settings/program_hints.h"

#include <cctype>
#include <string_view>

#include "core/door_state.h"
#include "platform/console.h"
#include "platform/dos_fs.h"
#include "platform/process.h"
#include "settings/protocol_choice.h"

namespace {

const char* const ADAPTERS_FIRST = "(put the adapters' directory first on PATH)";
const char* const INSTALL_IT = "(install it, or name it there with its full path)";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The program word of a command without its directory, in lower case: "C:\UTIL\PKZIP.EXE -a"
// gives "pkzip.exe", so that a configured word and the path it became can be compared.
std::string program_base(std::string_view command) {
    std::string_view word = command.substr(0, command.find(' '));
    std::size_t cut = word.find_last_of("\\/:");
    if (cut != std::string_view::npos) word.remove_prefix(cut + 1);
    return lower(std::string(word));
}

std::string without_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    std::string ext = name.substr(dot);
    return (ext == ".com" || ext == ".exe" || ext == ".bat") ? name.substr(0, dot) : name;
}

bool same_program(const std::string& a, const std::string& b) {
    return !a.empty() && without_extension(a) == without_extension(b);
}

// Where the caller's configured commands name `word`, as a phrase for the hint, and how to fix
// it: the DOS names come from the adapters, Linux programs from their own packages.
std::string program_origin(const DoorState& s, const std::string& word, const char*& fix) {
    fix = ADAPTERS_FIRST;
    int k = s.door_user.compression();
    if (k >= 0 && k < 4) {
        bool add = same_program(word, program_base(s.host_config.archiver_add(k)));
        bool extract = same_program(word, program_base(s.host_config.archiver_extract(k)));
        std::string archiver = "archiver " + std::to_string(k + 1) + " (" +
                               s.host_config.archiver_extension(k) + ") in CONFIG.DAT";
        if (add && extract) return "the add and extract commands of " + archiver + " name it";
        if (add) return "the add command of " + archiver + " names it";
        if (extract) return "the extract command of " + archiver + " names it";
    }
    if (same_program(word, "dsz")) return "XMODEM and YMODEM run dsz";
    int p = s.door_user.protocol();
    if (p >= 3) {
        std::string templ, name;
        bool found = false;
        for (TransferDirection d : {TransferDirection::SEND, TransferDirection::RECEIVE}) {
            if (transfer_template(s, p, d, templ, name) &&
                same_program(word, program_base(templ))) {
                found = true;
                break;
            }
        }
        fix = INSTALL_IT;
        if (found)
            return "protocol " + std::to_string(p) + " (" + name + ", record " +
                   std::to_string(p - 2) + " of NEXTERN.DAT) names it";
    }
    return "a configured command names it";
}

}  // namespace

std::string missing_program_hint(const DoorState& s, const std::string& command,
                                 const std::string& dir) {
    std::string word(command.substr(0, command.find(' ')));
    if (word.empty() || !process::find_program(word, dir).empty()) return {};
    std::string base = program_base(word);
    const char* fix = nullptr;
    std::string origin = program_origin(s, base, fix);
    return base + ": not found on PATH; " + origin + " " + fix;
}

void show_local_hint(const std::string& hint) {
    if (hint.empty()) return;
    console::write(hint);
    console::newline();
}
