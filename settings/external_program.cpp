// SPDX-License-Identifier: Apache-2.0
// Running external programs from command templates: expansion, the DOS program search and the
// child start with the caller's line as its stdin and stdout in remote mode.
#include "settings/external_program.h"

#include <unistd.h>

#include <vector>

#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/process.h"
#include "settings/program_hints.h"

namespace {

// After the carrier is gone a transfer program gets this long to notice before it is ended.
constexpr double CHILD_GRACE_AFTER_CARRIER_S = 60.0;

}  // namespace

void expand_template(std::string& out, const std::string& templ, const std::string& p1,
                     const std::string& p2, const std::string& p3, const std::string& p4,
                     const std::string& p5) {
    const std::string* values[5] = {&p1, &p2, &p3, &p4, &p5};
    out.clear();
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 >= templ.size()) break;  // a trailing % is dropped
        char d = templ[++i];
        if (d >= '1' && d <= '5') out += *values[d - '1'];
        // any other character vanishes with the percent sign
    }
}

std::string& find_program(std::string& command, const std::string& start_dir,
                          const std::string& dir) {
    std::size_t blank = command.find(' ');
    std::string word = command.substr(0, blank);
    std::string rest = blank == std::string::npos ? std::string() : command.substr(blank + 1);

    std::string found = process::find_program(word, dir);
    if (found.empty()) {
        found = start_dir;
        if (found.empty() || found.back() != '\\') found += '\\';
        found += word;
    }
    // Not cut here: a command made too long by the path is refused whole by run_program.
    command = blank == std::string::npos ? found : found + " " + rest;
    return command;
}

std::vector<std::string> command_words(const std::string& command) {
    // Every blank ends a word (the first character never counts as one), so two blanks in a
    // row give an empty word, which ends the argument list.
    std::vector<std::string> words;
    const std::string& line = command;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            words.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    if (words.empty()) words.push_back(line);

    std::vector<std::string> argv{words[0]};
    std::size_t tail = 0;
    for (std::size_t i = 1; i < words.size() && static_cast<int>(argv.size()) <= MAX_ARGUMENT_WORDS;
         ++i) {
        if (words[i].empty()) break;
        std::size_t need = tail + (tail ? 1 : 0) + words[i].size();
        if (need > COMMAND_TAIL_MAX) break;
        tail = need;
        argv.push_back(words[i]);
    }
    return argv;
}

// Words before the first empty one, the program word included.
std::size_t leading_words(const std::string& command) {
    std::size_t n = 1;
    for (std::size_t i = 1; i < command.size(); ++i) {
        if (command[i] != ' ') continue;
        if (i + 1 >= command.size() || command[i + 1] == ' ') break;
        ++n;
    }
    return n;
}

int16_t run_program(const DoorState& s, const std::string& command, const std::string& dir) {
    console::write(command);
    console::newline();
    // A line cut to fit, or one with words dropped, could name other files than the sysop
    // configured (a cut archive name, a dropped file): such a command is not started at all.
    if (command.size() > COMMAND_LINE_MAX || leading_words(command) > 1 + MAX_ARGUMENT_WORDS)
        return -1;
    std::vector<std::string> argv = command_words(command);
    if (argv.empty() || argv[0].empty()) return -1;

    process::ChildIo io;
    io.dir = dir;
    bool lent = false;
    int null_line = -1;
    if (!s.local_mode) {
        lent = port_lend_line(io.stdin_fd, io.stdout_fd);
        // The caller is gone: the program must not talk to the door's own stdin and stdout.
        if (!lent && port_number() != 0) {
            null_line = port_null_line();
            io.stdin_fd = io.stdout_fd = null_line;
        }
    }

    double carrier_lost_at = -1;
    auto abandon = [&]() {
        if (s.local_mode || port_number() == 0) return false;
        if (port_carrier()) {
            carrier_lost_at = -1;
            return false;
        }
        double now = door_clock::now_s();
        if (carrier_lost_at < 0) carrier_lost_at = now;
        return now - carrier_lost_at > CHILD_GRACE_AFTER_CARRIER_S;
    };
    int rc = process::run(argv, io, abandon);
    if (lent) port_take_back_line();
    if (null_line >= 0) close(null_line);
    // The caller only learns that packing or the transfer failed; the sysop learns why.
    if (rc > 0) event_log::write(argv[0] + " " + process::last_end());
    if (rc < 0) {
        const std::string hint = missing_program_hint(s, argv[0], dir);
        event_log::write("cannot run " + argv[0] +
                         (hint.empty() ? std::string(" (ended or not started)") : ": " + hint));
        show_local_hint(hint);
    }
    return static_cast<int16_t>(rc);
}

std::string last_program_end() {
    return process::last_end();
}
