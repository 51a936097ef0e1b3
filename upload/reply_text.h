// SPDX-License-Identifier: Apache-2.0
// The host message text rebuilt from one reply: sender line, date line, "Response To: " line,
// an empty line, the body with QWK line ends turned into CR LF, and the tag line.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "download/qwk_layout.h"
#include "host/text_store.h"

struct DoorState;

// A text of this many bytes or more, with the store's end byte, would not fit 127 blocks.
inline constexpr std::size_t MAX_REPLY_TEXT = text_store::MAX_TEXT_BLOCKS * text_store::BLOCK_SIZE;

// The lines that are the same for every reply of one import.
struct ReplyTextParts {
    std::string sender;  // "John Doe #12 @1234"
    std::string tag;     // "Corvidex 4.1: My BBS - @1234"
    // The length of everything but the body, before line ends are converted.
    std::size_t fixed_length() const;
};

ReplyTextParts reply_text_parts(const DoorState& s, int user_number);

// "Sun Mar 01 09:05:07 1992" in local time.
std::string reply_date_line(std::time_t when);

// `to`, when not empty, is the whole addressee of a QWKE "To: " line and stands in for the
// header's cut To field in the "Response To: " line.
std::string build_reply_text(const ReplyTextParts& parts, const QwkHeader& reply,
                             std::string_view body, std::time_t when, std::string_view to = {});

// The longest title the host keeps (its title field holds 80 characters and a zero byte).
inline constexpr std::size_t HOST_TITLE_MAX = 80;

// The QWKE lines at the very top of a reply's body: "Subject: ", "To: " and "From: " (letter case
// ignored, any order), each ended by 0xE3 or CR (CR LF), optionally followed by one empty line.
struct QwkeLines {
    std::string subject;  // the whole subject, cut to HOST_TITLE_MAX; empty when there was none
    std::string to;       // the whole addressee; empty when there was none
    std::size_t body_start = 0;  // where the body proper starts, after the lines
};
// "From: " is read past but never believed: the sender is the caller.
QwkeLines read_qwke_lines(std::string_view body);
