// SPDX-License-Identifier: Apache-2.0
// dsz command lines turned into lrzsz commands.
#include "compat/dsz_command.h"

#include <cctype>

namespace compat {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_number(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// dsz's "pB4096"-style settings: 'p', a letter, a value.
bool is_p_setting(const std::string& w) {
    return w.size() >= 2 && w[0] == 'p' && std::isalpha(static_cast<unsigned char>(w[1]));
}

}  // namespace

std::vector<std::string> dsz_to_lrzsz(const std::vector<std::string>& args, std::string& error) {
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        std::string w = lower(args[i]);
        if (w == "port" || w == "speed") {
            if (i + 1 >= args.size() || !is_number(args[i + 1])) {
                error = "\"" + args[i] + "\" needs a number";
                return {};
            }
            ++i;
        } else if (w == "ha" || w == "handshake") {
            if (i + 1 >= args.size()) {
                error = "\"" + args[i] + "\" needs a value";
                return {};
            }
            ++i;
        } else if (!is_p_setting(args[i]) && w != "restrict") {
            break;  // the transfer command
        }
    }
    if (i >= args.size()) {
        error = "no transfer command (sx, sb, sz, rc, rx, rb, rz)";
        return {};
    }
    const std::string cmd = lower(args[i]);
    std::vector<std::string> files(args.begin() + static_cast<long>(i) + 1, args.end());
    std::vector<std::string> out;
    if (cmd == "sx" || cmd == "sb" || cmd == "sz") {
        if (files.empty()) {
            error = cmd + " needs a file to send";
            return {};
        }
        if (cmd == "sx" && files.size() != 1) {
            error = "sx sends exactly one file";
            return {};
        }
        out = {cmd};
    } else if (cmd == "rc" || cmd == "rx") {
        // XMODEM carries no name: the file is the one the command names; a stale copy is replaced.
        if (files.size() != 1) {
            error = cmd + " needs exactly one file to receive into";
            return {};
        }
        out = {"rx", "-y"};
        if (cmd == "rc") out.push_back("-c");
    } else if (cmd == "rb" || cmd == "rz") {
        // The sender names the files: kept in the current directory, as sent, newest wins.
        out = {cmd, "-R", "-u", "-y"};
        files.clear();
    } else {
        error = "unknown command \"" + args[i] + "\"";
        return {};
    }
    for (const std::string& f : files) {
        // A name that lrzsz would read as an option.
        out.push_back(!f.empty() && f[0] == '-' ? "./" + f : f);
    }
    return out;
}

}  // namespace compat
