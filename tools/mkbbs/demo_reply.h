// SPDX-License-Identifier: Apache-2.0
// Reply message files (.MSG) as QWK readers write them: the tests' reply builder and the large
// reply packet of the import benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DemoReply {
    char status = ' ';       // '*' private, anything else public
    std::string to = "ALL";  // the To field, cut to 25 characters
    std::string from = "JOHN DOE";
    std::string subject = "Re: Hello";
    uint16_t conference = 0;  // the sub index
    std::string body;         // '\n' ends a line (written as 0xE3)
};

// A public reply into `conference`, as the tests write most of theirs.
inline DemoReply post_in(uint16_t conference, const std::string& body,
                         const std::string& subject = "Re: Hello") {
    DemoReply r;
    r.conference = conference;
    r.body = body;
    r.subject = subject;
    return r;
}

// The 128-byte block a reply file begins with.
std::string reply_first_block(const std::string& bbs_id);
// One reply: its header block and its body blocks, blank-padded to whole blocks.
std::string reply_record(const DemoReply& reply);
// A whole .MSG file: the first block, then every reply.
std::string reply_messages(const std::string& bbs_id, const std::vector<DemoReply>& replies);

// The subs of the demo BBS the demo caller may post in (two of them network subs, one nearly
// full so that room is made for every post after the first).
inline const std::vector<uint16_t> DEMO_POSTABLE_SUBS = {0, 2, 3, 5, 6, 8, 9, 11};

// The benchmark's reply: `count` public replies spread over `conferences` in turn, bodies of
// one to three blocks. The subs with a small max_posts fill up, so room is made as they go.
std::vector<DemoReply> large_reply(int count, const std::vector<uint16_t>& conferences,
                                   unsigned seed);
// Writes reply_messages of large_reply(1000, DEMO_POSTABLE_SUBS, seed) as `dir`/MY_GREAT.MSG.
// Returns 0 or -1.
int write_large_reply(const std::string& dir, unsigned seed);
