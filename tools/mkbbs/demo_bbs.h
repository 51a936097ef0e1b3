// Writes a complete demo BBS in WWIV 4.2x format: the demo's data and the tests' and
// benchmarks' fixture builder.
#pragma once

#include <string>

struct DemoOptions {
    int edition = 64;          // USER.LST record size follows: 64 -> 832 bytes, 32 -> 700
    bool large = false;        // 64 subs x 254 posts, long texts, 50 personal mails
    bool large_reply = false;  // also a large reply packet (1,000 replies over 10 subs)
    unsigned seed = 1;
};

// Writes the BBS into `root` (created if missing). Returns 0 or -1.
int write_demo_bbs(const std::string& root, const DemoOptions& options);
