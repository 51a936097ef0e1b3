// SPDX-License-Identifier: Apache-2.0
// MESSAGES.DAT of a QWK packet: its first block, one record per post or personal mail, and the
// conversion of a host message text into a QWK text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/qwk_layout.h"
#include "host/email.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"

struct DoorState;

// Block 1 of MESSAGES.DAT, exactly 128 characters.
inline constexpr std::string_view MESSAGES_FIRST_BLOCK =
    "Produced by Qmail...Copyright (c) 1987 by Sparkware.  All Rights Reserved      "
    ".Above for Compatibility with Qmail              ";
static_assert(MESSAGES_FIRST_BLOCK.size() == qwk::BLOCK_SIZE);

// Bits of PostHeader.anony that hide the author: the host's anonymous, "dear abby" and pen-pal
// kinds all must stay hidden from a caller without the ability to see them.
inline constexpr uint8_t POST_ANONYMOUS_KINDS = 0x03;
inline constexpr std::string_view ANONYMOUS_AUTHOR = "<<ANONYMOUS>>";

// MESSAGES.DAT open for a whole packet build, written through a buffer in few large writes.
// position() is the byte offset at which the next record's header lands, for the index entry.
class MessagesFile {
  public:
    MessagesFile() = default;
    ~MessagesFile() { close(); }
    MessagesFile(const MessagesFile&) = delete;
    MessagesFile& operator=(const MessagesFile&) = delete;

    // Creates (or replaces) the file. False when it cannot be created; later appends are lost.
    bool create(std::string_view dos_path);
    bool is_open() const { return file_.is_open(); }
    int64_t position() const { return position_; }
    void append(const void* data, std::size_t n);
    // Room for `n` bytes at the end of the file, for a record built in place: keep(n) right
    // after takes them, any other call leaves them unused.
    char* claim(std::size_t n);
    void keep(std::size_t n);
    // Writes out what is buffered. 0, or -1 when a write failed since the file was created.
    int flush();
    // Flushes and closes; the result of flush.
    int close();

    // Reused by the record writers for the converted text, so a build allocates it once.
    std::string scratch;
    // Whether records carry the QWKE lines ("From: ", "To: ", "Subject: ") at the top of a body
    // whose header field had to be cut to 25 characters. The packet builder sets it from the
    // sysop's setting.
    bool qwke = false;

  private:
    // Writes the buffered whole 64 KiB runs and keeps the rest.
    void write_whole_runs();

    dos::File file_;
    std::vector<uint8_t> buffer_;  // its whole size is room; the first filled_ bytes are waiting
    std::size_t filled_ = 0;
    int64_t position_ = 0;
    int64_t reserved_ = 0;    // the file's blocks taken ahead up to here
    bool reserving_ = false;  // until a step fails or the file system takes none
    bool failed_ = false;
};

// 1 + ceil(L / 128): the header block and the blocks of a host text of L bytes.
int record_block_count(std::size_t text_length);

// Cleans a host text for a header field: drops every 0x01 and every 0x03 with the byte after it,
// cuts to `width` and pads with blanks.
std::string clean_field(std::string_view text, std::size_t width);

// The QWK date ("MM-DD-YY", 8 bytes) and time ("HH:MM", 5 bytes) fields from a host text's
// cleaned date line: `line` blank-padded to its full width, `used` of its bytes from the text.
void date_fields(std::string_view line, std::size_t used, char* date, char* time);
// The same fields, faster, for a line (its used bytes only) of the host's own layout
// "Www Mmm DD HH:MM:SS YYYY"; false for any other line, which date_fields then takes.
bool usual_date_fields(std::string_view line, char* date, char* time);

// The QWKE lines for a record: "From: ", "To: " and "Subject: " with the whole value, each for a
// value longer than its 25-character header field and ended by 0xE3, then one 0xE3 more; empty
// when every value fits. Values are cut at 80 characters, and their trailing blanks left out.
std::string qwke_lines(std::string_view from, std::string_view to, std::string_view subject);

// Converts a host text (author line, date line, body) into `out`: fills `from`, `date` and
// `time` of the header and writes the body blank-padded to (block count - 1) * 128 bytes.
// `block_count` is record_block_count of the text; when centring makes the body longer than
// those blocks, the count grows so nothing is cut. Returns the block count the record needs.
int convert_text(std::string_view text, int block_count, QwkHeader& header, std::string& out);

// Writes block 1. 0 or -1 (the file is not open).
int write_messages_header(MessagesFile& out);

// Writes the record of post k (1..count) of a sub's post index, its text read through the sub's
// open store. A text that cannot be read gives a record without text blocks. The author of an
// anonymous post is hidden unless the caller's level (s.user.sl) may see it. Returns the
// record's block count. A text whose chain is damaged (TextStore::whole_text_view) is never
// packed: nothing is written, 0 is returned and `damage`, when given, says why.
int write_post_record(const DoorState& s, MessagesFile& out, TextStore& store, int sub_index, int k,
                      const PostIndex& posts, TextDamage* damage = nullptr);

// Writes the record of a personal mail, `ordinal` counting the mails packed from 1; its text is
// read through the open e-mail store. Writes nothing and returns false when the text is empty or
// the store could not be opened, or when its chain is damaged (`damage`, when given, says why).
bool write_mail_record(const DoorState& s, MessagesFile& out, TextStore& store,
                       const MailHeader& mail, int ordinal, TextDamage* damage = nullptr);
