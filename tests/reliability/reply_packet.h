// SPDX-License-Identifier: Apache-2.0
// A small reply packet for the door's upload in a test BBS: a few public and private replies in
// a .MSG file, zipped (with the real zip) into the work directory as the caller's reader would.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace reliability {

struct Reply {
    bool is_private;
    std::string to;  // "ALL", or "#3" for e-mail
    std::string subject;
    int conference;    // the sub index
    std::string body;  // lines ended by 0xE3
};

inline std::string reply_messages(const std::vector<Reply>& replies) {
    std::string out(128, ' ');
    out.replace(0, 8, "MY_GREAT");
    for (const Reply& r : replies) {
        std::string body = r.body;
        body.resize((body.size() + 127) / 128 * 128, ' ');
        std::string h(128, ' ');
        h[0] = r.is_private ? '*' : ' ';
        h.replace(21, r.to.size(), r.to);
        h.replace(46, 8, "JOHN DOE");
        h.replace(71, r.subject.size(), r.subject);
        char blocks[8];
        std::snprintf(blocks, sizeof blocks, "%-6d", static_cast<int>(1 + body.size() / 128));
        h.replace(116, 6, blocks);
        h[122] = static_cast<char>(0xE1);
        h[123] = static_cast<char>(r.conference & 0xff);
        h[124] = static_cast<char>(r.conference >> 8);
        out += h + body;
    }
    return out;
}

// Four replies the demo caller may make: two posts to GENERAL, one to CLUBC, one e-mail to #3.
inline std::vector<Reply> small_replies() {
    const std::string eol(1, static_cast<char>(0xE3));
    return {
        {false, "ALL", "First reply", 0, "Hello" + eol + "World" + eol},
        {false, "SYSOP", "Second reply", 0, std::string(300, 'x') + eol},
        {true, "#3", "A private word", 0, "Just for you" + eol},
        {false, "ALL", "Club news", 6, "Members only" + eol},
    };
}

// Writes TEMP/MY_GREAT.REP holding MY_GREAT.MSG into the BBS at `root`. Returns ok.
inline bool write_reply_packet(const std::string& root, const std::vector<Reply>& replies) {
    const std::string dir = root + "/TEMP";
    if (!test_support::write_file(dir + "/MY_GREAT.MSG", reply_messages(replies))) return false;
    const std::string cmd =
        "cd '" + dir + "' && zip -q MY_GREAT.REP MY_GREAT.MSG && rm MY_GREAT.MSG";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace reliability
