// SPDX-License-Identifier: Apache-2.0
// MESSAGES.DAT records: header fields, the host-text conversion and the buffered packet writer.
#include "download/qwk_message.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/door_host.h"
#include "core/door_state.h"
#include "download/qwk_text.h"

namespace {

// After each write the part of a run still open moves to the front of the buffer; with 1 MiB
// of room that is rare, and the writes are fewer and larger.
constexpr std::size_t WRITE_BUFFER_BYTES = 1024 * 1024;
// Writes of whole, aligned 64 KiB runs let the file system take its pages in large pieces.
constexpr std::size_t WRITE_RUN_BYTES = 64 * 1024;
// The file's blocks are taken ahead of the writes in steps that double from the first to the
// largest: a small packet takes little, a large one makes few calls.
constexpr int64_t FIRST_RESERVE_BYTES = 1 << 20;
constexpr int64_t MAX_RESERVE_BYTES = 16 << 20;
constexpr std::size_t AUTHOR_LINE_MAX = 100;
constexpr std::size_t DATE_LINE_MAX = 80;
using qwk_text::CODE_COLOUR;
using qwk_text::CODE_DROP;

// One line of a host text: [start, start + length) and where the next line starts. A line ends
// at a CR or an LF; CR LF, a lone CR and a lone LF are each one line end, so no byte of the
// following line is skipped.
struct LineSpan {
    std::size_t start = 0, length = 0, next = 0;
};

// Where the first `a` or `b` at or after `from` is, or the text's end. One vector pass: the
// lines and fields searched are short, and two library searches cost more than their bytes.
std::size_t first_of(std::string_view text, std::size_t from, char a, char b) {
    const char* const s = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    for (; from + 16 <= n; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
        const auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
        if (m != 0) return from + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    while (from < n && s[from] != a && s[from] != b) ++from;
    return from;
}

LineSpan line_at(std::string_view text, std::size_t pos) {
    LineSpan line;
    line.start = std::min(pos, text.size());
    const std::size_t end = first_of(text, line.start, '\r', '\n');
    line.length = end - line.start;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
        line.next = end + 2;
    else
        line.next = std::min(end + 1, text.size());
    return line;
}

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a field's text holds a code that cleaning drops.
bool has_dropped_code(std::string_view text) {
    return first_of(text, 0, static_cast<char>(CODE_DROP), static_cast<char>(CODE_COLOUR)) <
           text.size();
}

// clean_field into `out`, exactly `width` bytes, so header fields need no string of their own.
// Returns how many bytes came from the text, before the blanks.
std::size_t clean_into(std::string_view text, std::size_t width, char* out) {
    if (!has_dropped_code(text)) {
        // Nothing to drop, the usual case: one copy.
        const std::size_t n = std::min(text.size(), width);
        if (n > 0) std::memcpy(out, text.data(), n);
        std::memset(out + n, ' ', width - n);
        return n;
    }
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size() && o < width; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == CODE_DROP) continue;
        if (c == CODE_COLOUR) {
            ++i;
            continue;
        }
        out[o++] = text[i];
    }
    std::memset(out + o, ' ', width - o);
    return o;
}

// The month (1 to 12) whose name the three letters spell in any case, 0 for none. A byte with
// 0x20 set in is a lower-case letter only when it was a letter, so nothing else can match.
int month_named(uint8_t a, uint8_t b, uint8_t c) {
    b |= 0x20;
    c |= 0x20;
    switch (a | 0x20) {
        case 'j':
            return b == 'a' && c == 'n'   ? 1
                   : b == 'u' && c == 'n' ? 6
                   : b == 'u' && c == 'l' ? 7
                                          : 0;
        case 'f':
            return b == 'e' && c == 'b' ? 2 : 0;
        case 'm':
            return b == 'a' && c == 'r' ? 3 : b == 'a' && c == 'y' ? 5 : 0;
        case 'a':
            return b == 'p' && c == 'r' ? 4 : b == 'u' && c == 'g' ? 8 : 0;
        case 's':
            return b == 'e' && c == 'p' ? 9 : 0;
        case 'o':
            return b == 'c' && c == 't' ? 10 : 0;
        case 'n':
            return b == 'o' && c == 'v' ? 11 : 0;
        case 'd':
            return b == 'e' && c == 'c' ? 12 : 0;
        default:
            return 0;
    }
}

// The month named anywhere in the line, in any case; of several, the latest in the year. One
// look at each position instead of a search per name. Two bytes into `out`, blanks for none.
void find_month(std::string_view line, char* out) {
    int month = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(line.data());
    for (std::size_t i = 0; i + 3 <= line.size(); ++i)
        month = std::max(month, month_named(p[i], p[i + 1], p[i + 2]));
    out[0] = month == 0 ? ' ' : static_cast<char>('0' + month / 10);
    out[1] = month == 0 ? ' ' : static_cast<char>('0' + month % 10);
}

// The two digits after "19" of the first "199"; failing that, the last two digits of the first
// number of exactly four digits that is 19xx or 20xx, so this century's dates keep their year.
// Digits are looked for in the first `used` bytes only: the blanks after them hold none. One
// pass over the runs of digits ("199" lies within one). The view of the year, or nothing.
std::string_view find_year(std::string_view line, std::size_t used) {
    std::string_view four;
    std::size_t i = 0;
    while (i < used) {
        if (!is_digit(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < used && is_digit(line[i])) ++i;
        const std::string_view run = line.substr(start, i - start);
        if (const std::size_t at = run.find("199"); at != std::string_view::npos)
            return line.substr(start + at + 2, 2);
        if (four.empty() && run.size() == 4 && (run.starts_with("19") || run.starts_with("20")))
            four = run.substr(2, 2);
    }
    return four;
}

// The first blank-separated word whose leading digits make 1 to 32; a one-digit day gets a
// leading zero so the field keeps its width. Two bytes into `out`, blanks for none.
void find_day(std::string_view line, char* out) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        std::string_view word = line.substr(start, i - start);
        int value = 0;
        std::size_t d = 0;
        while (d < word.size() && is_digit(word[d]) && value <= 32)
            value = value * 10 + (word[d++] - '0');
        if (value >= 1 && value <= 32) {
            const bool two = word.size() >= 2 && is_digit(word[1]);
            out[0] = two ? word[0] : '0';
            out[1] = two ? word[1] : word[0];
            return;
        }
    }
    out[0] = out[1] = ' ';
}

void set_number_field(QwkHeader& h, std::size_t off, std::size_t len, long value) {
    // Straight into the field when it fits, the usual case.
    char* const field = reinterpret_cast<char*>(h.bytes.data() + off);
    const auto [fits_end, error] = std::to_chars(field, field + len, value);
    if (error == std::errc()) {
        std::memset(fits_end, ' ', static_cast<std::size_t>(field + len - fits_end));
        return;
    }
    // Longer than the field: its first digits, as set_field cuts any text.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    h.set_field(off, len, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The fields every record has the same: built once, copied into each header.
QwkHeader header_template() {
    QwkHeader h;
    h.set_field(qwk::TO, qwk::TO_LEN, "ALL");
    h.set_field(qwk::PASSWORD, qwk::PASSWORD_LEN, "");
    h.set_field(qwk::REFERENCE, qwk::REFERENCE_LEN, "0");
    h.bytes[qwk::ACTIVE] = qwk::ACTIVE_MARK;
    h.set_field(qwk::RESERVED, qwk::RESERVED_LEN, "");
    return h;
}

const QwkHeader HEADER_TEMPLATE = header_template();

// Everything but `from`, `date`, `time` and `blocks`, the same for posts and mail, into a header
// copied from HEADER_TEMPLATE; `to` is the template's "ALL" unless given.
void fill_header(QwkHeader& h, uint8_t status, int number, std::string_view subject,
                 uint16_t conference, std::optional<std::string_view> to = std::nullopt) {
    h.bytes[qwk::STATUS] = status;
    set_number_field(h, qwk::NUMBER, qwk::NUMBER_LEN, number);
    if (to) h.set_field(qwk::TO, qwk::TO_LEN, *to);
    h.set_field(qwk::SUBJECT, qwk::SUBJECT_LEN, subject);
    h.set_conference(conference);
}

void append_record(MessagesFile& out, QwkHeader& h, int blocks) {
    set_number_field(h, qwk::BLOCKS, qwk::BLOCKS_LEN, blocks);
    out.append(h.bytes.data(), h.bytes.size());
    out.append(out.scratch.data(), out.scratch.size());
}

}  // namespace

bool MessagesFile::create(std::string_view dos_path) {
    close();
    buffer_.resize(WRITE_BUFFER_BYTES);
    filled_ = 0;
    position_ = 0;
    reserved_ = 0;
    reserving_ = true;
    failed_ = false;
    return file_.open(dos_path, dos::OpenMode::create);
}

void MessagesFile::append(const void* data, std::size_t n) {
    position_ += static_cast<int64_t>(n);
    if (!file_.is_open()) return;
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (filled_ == buffer_.size()) write_whole_runs();
        const std::size_t part = std::min(n, buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, p, part);
        filled_ += part;
        p += part;
        n -= part;
    }
}

char* MessagesFile::claim(std::size_t n) {
    if (filled_ + n > buffer_.size()) write_whole_runs();
    if (filled_ + n > buffer_.size()) buffer_.resize(filled_ + n);
    return reinterpret_cast<char*>(buffer_.data() + filled_);
}

void MessagesFile::keep(std::size_t n) {
    position_ += static_cast<int64_t>(n);
    // Without a file the bytes go nowhere, as with append.
    if (file_.is_open()) filled_ += n;
}

void MessagesFile::write_whole_runs() {
    // Writes that start and end on 64 KiB boundaries cost the file system about a third less
    // than ones that split its pages; the bytes after the last whole run wait for the next write.
    const std::size_t whole = filled_ / WRITE_RUN_BYTES * WRITE_RUN_BYTES;
    if (!file_.is_open() || whole == 0) return;
    // Writes into blocks taken ahead cost the file system less than writes that make it reserve
    // each page; where it cannot take them, the writes go on as before.
    const int64_t end = position_ - static_cast<int64_t>(filled_ - whole);
    while (reserving_ && end > reserved_) {
        const int64_t step = std::clamp(reserved_, FIRST_RESERVE_BYTES, MAX_RESERVE_BYTES);
        reserving_ = file_.reserve(reserved_, step);
        if (reserving_) reserved_ += step;
    }
    if (file_.write(buffer_.data(), whole) != static_cast<long>(whole)) failed_ = true;
    std::memmove(buffer_.data(), buffer_.data() + whole, filled_ - whole);
    filled_ -= whole;
}

int MessagesFile::flush() {
    if (!file_.is_open()) return -1;
    if (filled_ > 0) {
        if (file_.write(buffer_.data(), filled_) != static_cast<long>(filled_)) failed_ = true;
        filled_ = 0;
    }
    return failed_ ? -1 : 0;
}

int MessagesFile::close() {
    if (!file_.is_open()) return -1;
    int rc = flush();
    // The blocks taken past the end go back, also those of a step that failed part way (a full
    // disk: reserving stopped); should that fail, the file's bytes are still whole and only the
    // space waits until the packet's work files are cleared.
    if (reserved_ > 0 || !reserving_) (void)file_.truncate(file_.length());
    file_.close();
    return rc;
}

int record_block_count(std::size_t text_length) {
    return 1 + static_cast<int>((text_length + qwk::BLOCK_SIZE - 1) / qwk::BLOCK_SIZE);
}

std::string clean_field(std::string_view text, std::size_t width) {
    std::string out(width, ' ');
    clean_into(text, width, out.data());
    return out;
}

void date_fields(std::string_view line, std::size_t used, char* date, char* time) {
    // "HH:MM" from the two positions before the first colon at position 2 or later.
    const std::size_t colon = line.find(':', 2);
    const std::string_view hh_mm = colon == std::string_view::npos
                                       ? std::string_view()
                                       : line.substr(colon - 2, qwk::TIME_LEN);
    std::memset(time, ' ', qwk::TIME_LEN);
    if (!hh_mm.empty()) std::memcpy(time, hh_mm.data(), hh_mm.size());
    // "MM-DD-YY"; the blanks after the line's own bytes hold no month name, day or year. A year
    // found at the very end of the line may have one digit: the field is then blank-padded.
    const char blank[qwk::DATE_LEN] = {' ', ' ', '-', ' ', ' ', '-', ' ', ' '};
    std::memcpy(date, blank, sizeof blank);
    find_month(line.substr(0, used), date);
    find_day(line.substr(0, used), date + 3);
    const std::string_view year = find_year(line, used);
    if (!year.empty()) {
        date[6] = year[0];
        date[7] = year.size() > 1 ? year[1] : ' ';
    }
}

bool usual_date_fields(std::string_view line, char* date, char* time) {
    // "Www Mmm DD HH:MM:SS YYYY", as the host and the door write it. For a line of exactly this
    // shape the general rules come down to fixed places: only the two words of letters can name
    // a month, DD is the first word with a day's digits, the first colon is at 13 and no run of
    // digits but the year holds "199" or has four digits.
    if (line.size() != 24) return false;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    const auto letter = [&](std::size_t i) {
        return ((at(i) | 0x20) >= 'a') && ((at(i) | 0x20) <= 'z');
    };
    const auto digit = [&](std::size_t i) { return is_digit(line[i]); };
    if (!(letter(0) && letter(1) && letter(2) && letter(4) && letter(5) && letter(6))) return false;
    if (at(3) != ' ' || at(7) != ' ' || at(10) != ' ' || at(13) != ':' || at(16) != ':' ||
        at(19) != ' ')
        return false;
    for (const std::size_t i : {8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u, 20u, 21u, 22u, 23u})
        if (!digit(i)) return false;
    const int day = (at(8) - '0') * 10 + (at(9) - '0');
    const bool century = (at(20) == '1' && at(21) == '9') || (at(20) == '2' && at(21) == '0');
    if (day < 1 || day > 32 || !century) return false;
    const int month = std::max(month_named(at(0), at(1), at(2)), month_named(at(4), at(5), at(6)));
    date[0] = month == 0 ? ' ' : static_cast<char>('0' + month / 10);
    date[1] = month == 0 ? ' ' : static_cast<char>('0' + month % 10);
    date[2] = '-';
    date[3] = line[8];
    date[4] = line[9];
    date[5] = '-';
    date[6] = line[22];
    date[7] = line[23];
    std::memcpy(time, line.data() + 11, qwk::TIME_LEN);
    return true;
}

namespace {

// Fills `from`, `date` and `time` from the author and date lines; returns where the body starts.
std::size_t fill_author_and_date(std::string_view text, const LineSpan& author, QwkHeader& header) {
    char from[qwk::FROM_LEN];
    clean_into(text.substr(author.start, std::min(author.length, AUTHOR_LINE_MAX)), qwk::FROM_LEN,
               from);
    std::transform(from, from + qwk::FROM_LEN, header.bytes.data() + qwk::FROM, upper_ascii);

    LineSpan date_span = line_at(text, author.next);
    char date_bytes[DATE_LINE_MAX];
    const std::size_t date_used =
        clean_into(text.substr(date_span.start, std::min(date_span.length, DATE_LINE_MAX)),
                   DATE_LINE_MAX, date_bytes);
    char date[qwk::DATE_LEN];
    char time[qwk::TIME_LEN];
    if (!usual_date_fields(std::string_view(date_bytes, date_used), date, time))
        date_fields(std::string_view(date_bytes, DATE_LINE_MAX), date_used, date, time);
    header.set_field(qwk::TIME, qwk::TIME_LEN, std::string_view(time, sizeof time));
    header.set_field(qwk::DATE, qwk::DATE_LEN, std::string_view(date, sizeof date));
    return std::min(date_span.next, text.size());
}

// The body of `text` into `to` (`room` bytes); when centred lines need more, into `spill`,
// sized so that any body fits. Returns where the body is and its length.
std::string_view convert_body_into(std::string_view text, std::size_t body_at, char* to,
                                   std::size_t room, std::string& spill) {
    const std::size_t length = qwk_text::convert_body(text, body_at, to, room);
    if (length != qwk_text::BODY_TOO_LONG) return std::string_view(to, length);
    spill.resize(qwk_text::body_room_bound(text.size() - body_at));
    const std::size_t spilled = qwk_text::convert_body(text, body_at, spill.data(), spill.size());
    spill.resize(spilled);
    return spill;
}

}  // namespace

int convert_text(std::string_view text, int block_count, QwkHeader& header, std::string& out) {
    const std::size_t body_at = fill_author_and_date(text, line_at(text, 0), header);
    if (block_count < 1) block_count = 1;
    out.resize(static_cast<std::size_t>(block_count - 1) * qwk::BLOCK_SIZE);
    std::string spill;
    const std::string_view body = convert_body_into(text, body_at, out.data(), out.size(), spill);
    // Centred lines can make the body longer than the stored text; grow the record rather than
    // cut the end of the message off.
    if (body.size() > out.size()) {
        block_count = record_block_count(body.size());
        out = spill;
    } else {
        out.resize(body.size());
    }
    out.resize(static_cast<std::size_t>(block_count - 1) * qwk::BLOCK_SIZE, ' ');
    return block_count;
}

std::string qwke_lines(std::string_view from, std::string_view to, std::string_view subject) {
    // Readers take 71 characters of a value and show the rest as the first line of the body:
    // cut here, a long subject reads as a whole line rather than a stray fragment.
    constexpr std::size_t VALUE_MAX = 71;
    std::string out;
    const auto add = [&](const char* name, std::string_view value) {
        value = value.substr(0, VALUE_MAX);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
            value.remove_suffix(1);
        if (value.size() <= qwk::SUBJECT_LEN) return;
        out += name;
        out += value;
        out += static_cast<char>(qwk::LINE_END);
    };
    // The order in which readers write them into replies.
    add("From: ", from);
    add("To: ", to);
    add("Subject: ", subject);
    if (!out.empty()) out += static_cast<char>(qwk::LINE_END);
    return out;
}

int write_messages_header(MessagesFile& out) {
    if (!out.is_open()) return -1;
    std::string block(MESSAGES_FIRST_BLOCK);
    block.resize(qwk::BLOCK_SIZE, ' ');
    out.append(block.data(), block.size());
    return 0;
}

namespace {

// The author line cleaned, upper-cased as `from` is, without its trailing blanks.
std::string whole_author(std::string_view text, const LineSpan& author) {
    std::string line = clean_field(
        text.substr(author.start, std::min(author.length, AUTHOR_LINE_MAX)), AUTHOR_LINE_MAX);
    std::transform(line.begin(), line.end(), line.begin(), upper_ascii);
    return line;
}

// A stored text without the host's end byte: a one-file text is read whole, 0x1A included, and
// a reader would show it as a character at the end of the message.
std::string_view without_end_byte(std::string_view text) {
    while (!text.empty() && static_cast<uint8_t>(text.back()) == text_store::TEXT_END)
        text.remove_suffix(1);
    return text;
}

// Whether a header value may be longer than its field: cheap tests first, since most are not.
bool longer_than_field(std::string_view value) {
    if (value.size() <= qwk::SUBJECT_LEN) return false;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    return value.size() > qwk::SUBJECT_LEN;
}

// Converts a text into a record at the end of `out`, `prefix` (the QWKE lines) at the top of its
// body: straight into the file's buffer behind room for its header, filled in last. A body that
// centring makes longer than the stored text's blocks is built aside and the record grows.
// Returns the record's block count.
int append_converted(MessagesFile& out, QwkHeader& h, std::string_view text, const LineSpan& author,
                     bool hide_author, std::string_view prefix) {
    const std::size_t body_at = fill_author_and_date(text, author, h);
    if (hide_author) {
        // Blank-padded like every other field: readers show (or answer) zero bytes.
        std::memset(h.bytes.data() + qwk::FROM, ' ', qwk::FROM_LEN);
        std::memcpy(h.bytes.data() + qwk::FROM, ANONYMOUS_AUTHOR.data(), ANONYMOUS_AUTHOR.size());
    }
    int blocks = record_block_count(text.size() + prefix.size());
    const std::size_t record = static_cast<std::size_t>(blocks) * qwk::BLOCK_SIZE;
    char* at = out.claim(record);
    if (!prefix.empty()) std::memcpy(at + qwk::BLOCK_SIZE, prefix.data(), prefix.size());
    char* const body_to = at + qwk::BLOCK_SIZE + prefix.size();
    const std::string_view body = convert_body_into(
        text, body_at, body_to, record - qwk::BLOCK_SIZE - prefix.size(), out.scratch);
    if (body.data() != body_to) {
        out.scratch.insert(0, prefix);
        blocks = record_block_count(out.scratch.size());
        out.scratch.resize(static_cast<std::size_t>(blocks - 1) * qwk::BLOCK_SIZE, ' ');
        append_record(out, h, blocks);
        return blocks;
    }
    const std::size_t used = qwk::BLOCK_SIZE + prefix.size() + body.size();
    std::memset(at + used, ' ', record - used);
    set_number_field(h, qwk::BLOCKS, qwk::BLOCKS_LEN, blocks);
    std::memcpy(at, h.bytes.data(), h.bytes.size());
    out.keep(record);
    return blocks;
}

}  // namespace

int write_post_record(const DoorState& s, MessagesFile& out, TextStore& store, int sub_index, int k,
                      const PostIndex& posts, TextDamage* damage) {
    static const PostHeader NO_POST{};
    const PostHeader& post = (k >= 1 && k < static_cast<int>(posts.records.size()))
                                 ? posts.records[static_cast<std::size_t>(k)]
                                 : NO_POST;
    std::string spill;
    TextDamage found;
    const std::string_view text = without_end_byte(
        store.whole_text_view(MessageRef::from_bytes(post.message()), spill, found));
    if (damage) *damage = found;
    if (found) return 0;
    const LineSpan author = line_at(text, 0);

    // A copy of the template rather than a cleared header: every byte is set once.
    QwkHeader h = HEADER_TEMPLATE;
    // Taken once: the subject field and the QWKE test both need it.
    const std::string_view title = post.title_view();
    char subject[qwk::SUBJECT_LEN];
    clean_into(title, qwk::SUBJECT_LEN, subject);
    fill_header(h, qwk::STATUS_PUBLIC, k, std::string_view(subject, qwk::SUBJECT_LEN),
                static_cast<uint16_t>(sub_index));
    const bool hidden = (post.anony() & POST_ANONYMOUS_KINDS) != 0;
    const bool may_see =
        (s.host_config.ability(s.user.sl) & config_dat::ABILITY_SEE_ANONYMOUS) != 0;
    std::string prefix;
    if (out.qwke) {
        // A hidden author is never named, not even in the body.
        const bool long_author = !(hidden && !may_see) && author.length > qwk::FROM_LEN;
        if (long_author || longer_than_field(title))
            prefix = qwke_lines(long_author ? whole_author(text, author) : std::string(), "",
                                clean_field(title, post_header::TITLE_LEN - 1));
    }
    return append_converted(out, h, text, author, hidden && !may_see, prefix);
}

bool write_mail_record(const DoorState& s, MessagesFile& out, TextStore& store,
                       const MailHeader& mail, int ordinal, TextDamage* damage) {
    std::string spill;
    TextDamage found;
    const std::string_view text =
        without_end_byte(store.whole_text_view(mail.message(), spill, found));
    if (damage) *damage = found;
    if (text.empty()) return false;
    const LineSpan author = line_at(text, 0);

    QwkHeader h = HEADER_TEMPLATE;
    fill_header(h, qwk::STATUS_PRIVATE_UNREAD, ordinal - 1, mail.title(), 0, s.user.name);
    std::string prefix;
    if (out.qwke) {
        const std::string title = mail.title();
        const bool long_author = author.length > qwk::FROM_LEN;
        if (long_author || longer_than_field(title) || longer_than_field(s.user.name))
            prefix = qwke_lines(long_author ? whole_author(text, author) : std::string(),
                                s.user.name, clean_field(title, email_dat::TITLE_LEN - 1));
    }
    append_converted(out, h, text, author, false, prefix);
    return true;
}
