// MESSAGES.DAT records: header fields, the host-text conversion and the buffered packet writer.
#include "download/qwk_message.h"

#include <algorithm>
#include <cstring>

#include "core/door_state.h"

namespace {

constexpr std::size_t WRITE_BUFFER_BYTES = 64 * 1024;
constexpr std::size_t AUTHOR_LINE_MAX = 100;
constexpr std::size_t DATE_LINE_MAX = 80;
constexpr std::size_t CENTRE_WIDTH = 80;
constexpr uint8_t CODE_DROP = 0x01;
constexpr uint8_t CODE_CENTRE = 0x02;
constexpr uint8_t CODE_COLOUR = 0x03;  // followed by one colour byte

// One line of a host text: [start, start + length) and where the next line starts. A line ends
// at a CR or an LF; CR LF, a lone CR and a lone LF are each one line end, so no byte of the
// following line is skipped.
struct LineSpan {
    std::size_t start = 0, length = 0, next = 0;
};

LineSpan line_at(std::string_view text, std::size_t pos) {
    LineSpan line;
    line.start = std::min(pos, text.size());
    std::size_t end = line.start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    line.length = end - line.start;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
        line.next = end + 2;
    else
        line.next = std::min(end + 1, text.size());
    return line;
}

// The bytes at which the body conversion does more than copy.
bool is_body_code(uint8_t c) {
    return c == '\r' || c == CODE_DROP || c == CODE_CENTRE || c == CODE_COLOUR;
}

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "HH:MM" from the two positions before the first colon at position 2 or later.
std::string find_time(std::string_view line) {
    std::size_t colon = line.find(':', 2);
    if (colon == std::string_view::npos) return std::string(qwk::TIME_LEN, ' ');
    std::string t(line.substr(colon - 2, qwk::TIME_LEN));
    t.resize(qwk::TIME_LEN, ' ');
    return t;
}

std::string find_month(std::string_view line) {
    static constexpr const char* NAMES[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Upper-cased once, so each name is one plain search instead of a compare at every position.
    std::string upper_line(line);
    std::transform(upper_line.begin(), upper_line.end(), upper_line.begin(), upper_ascii);
    int month = 0;
    for (int m = 0; m < 12; ++m)  // the name latest in the year wins
        if (upper_line.find(NAMES[m]) != std::string::npos) month = m + 1;
    if (month == 0) return "  ";
    return std::string{static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10)};
}

// The two digits after "19" of the first "199"; failing that, the last two digits of the first
// four-digit number of 19xx or 20xx, so this century's dates keep their year.
std::string find_year(std::string_view line) {
    std::size_t at = line.find("199");
    if (at != std::string_view::npos) return std::string(line.substr(at + 2, 2));
    for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        if (i > 0 && is_digit(line[i - 1])) continue;
        if (!(is_digit(line[i]) && is_digit(line[i + 1]) && is_digit(line[i + 2]) &&
              is_digit(line[i + 3])))
            continue;
        if (i + 4 < line.size() && is_digit(line[i + 4])) continue;
        if (line.substr(i, 2) == "19" || line.substr(i, 2) == "20")
            return std::string(line.substr(i + 2, 2));
    }
    return "  ";
}

// The first blank-separated word whose leading digits make 1 to 32; a one-digit day gets a
// leading zero so the field keeps its width.
std::string find_day(std::string_view line) {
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
            if (word.size() >= 2 && is_digit(word[1])) return std::string(word.substr(0, 2));
            return std::string{'0', word[0]};
        }
    }
    return "  ";
}

void set_number_field(QwkHeader& h, std::size_t off, std::size_t len, long value) {
    h.set_field(off, len, std::to_string(value));
}

// Everything but `from`, `date`, `time` and `blocks`, the same for posts and mail.
void fill_header(QwkHeader& h, uint8_t status, int number, std::string_view to,
                 std::string_view subject, uint16_t conference) {
    h.bytes[qwk::STATUS] = status;
    set_number_field(h, qwk::NUMBER, qwk::NUMBER_LEN, number);
    h.set_field(qwk::TO, qwk::TO_LEN, to);
    h.set_field(qwk::SUBJECT, qwk::SUBJECT_LEN, subject);
    h.set_field(qwk::PASSWORD, qwk::PASSWORD_LEN, "");
    set_number_field(h, qwk::REFERENCE, qwk::REFERENCE_LEN, 0);
    h.bytes[qwk::ACTIVE] = qwk::ACTIVE_MARK;
    h.set_conference(conference);
    h.set_field(qwk::RESERVED, qwk::RESERVED_LEN, "");
}

void append_record(MessagesFile& out, QwkHeader& h, int blocks) {
    set_number_field(h, qwk::BLOCKS, qwk::BLOCKS_LEN, blocks);
    out.append(h.bytes.data(), h.bytes.size());
    out.append(out.scratch.data(), out.scratch.size());
}

}  // namespace

bool MessagesFile::create(std::string_view dos_path) {
    close();
    buffer_.clear();
    buffer_.reserve(WRITE_BUFFER_BYTES);
    position_ = 0;
    failed_ = false;
    return file_.open(dos_path, dos::OpenMode::create);
}

void MessagesFile::append(const void* data, std::size_t n) {
    position_ += static_cast<int64_t>(n);
    if (!file_.is_open()) return;
    if (buffer_.size() + n > WRITE_BUFFER_BYTES) flush();
    if (n >= WRITE_BUFFER_BYTES) {
        if (file_.write(data, n) != static_cast<long>(n)) failed_ = true;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + n);
}

int MessagesFile::flush() {
    if (!file_.is_open()) return -1;
    if (!buffer_.empty()) {
        if (file_.write(buffer_.data(), buffer_.size()) != static_cast<long>(buffer_.size()))
            failed_ = true;
        buffer_.clear();
    }
    return failed_ ? -1 : 0;
}

int MessagesFile::close() {
    if (!file_.is_open()) return -1;
    int rc = flush();
    file_.close();
    return rc;
}

int record_block_count(std::size_t text_length) {
    return 1 + static_cast<int>((text_length + qwk::BLOCK_SIZE - 1) / qwk::BLOCK_SIZE);
}

std::string clean_field(std::string_view text, std::size_t width) {
    std::string out;
    out.reserve(width);
    for (std::size_t i = 0; i < text.size() && out.size() < width; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == CODE_DROP) continue;
        if (c == CODE_COLOUR) {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    out.resize(width, ' ');
    return out;
}

int convert_text(std::string_view text, int block_count, QwkHeader& header, std::string& out) {
    LineSpan author = line_at(text, 0);
    std::string from = clean_field(
        text.substr(author.start, std::min(author.length, AUTHOR_LINE_MAX)), qwk::FROM_LEN);
    std::transform(from.begin(), from.end(), from.begin(), upper_ascii);
    header.set_field(qwk::FROM, qwk::FROM_LEN, from);

    LineSpan date_span = line_at(text, author.next);
    std::string date_line = clean_field(
        text.substr(date_span.start, std::min(date_span.length, DATE_LINE_MAX)), DATE_LINE_MAX);
    header.set_field(qwk::TIME, qwk::TIME_LEN, find_time(date_line));
    header.set_field(
        qwk::DATE, qwk::DATE_LEN,
        find_month(date_line) + "-" + find_day(date_line) + "-" + find_year(date_line));

    out.clear();
    const std::size_t n = text.size();
    out.reserve(n + 1024);  // room for centred lines, so the body is built in one buffer
    // Three vectorised searches are cheaper than a look at every byte.
    const std::size_t body_at = std::min(date_span.next, n);
    bool has_codes = false;
    for (uint8_t code : {CODE_DROP, CODE_CENTRE, CODE_COLOUR})
        has_codes = has_codes || std::memchr(text.data() + body_at, code, n - body_at) != nullptr;
    std::size_t i = date_span.next;
    while (i < n) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            out.push_back(static_cast<char>(qwk::LINE_END));
            i += 2;
        } else if (c == CODE_DROP) {
            ++i;
        } else if (c == CODE_CENTRE) {
            std::size_t line_start = out.size();
            std::size_t j = i + 1;
            while (j < n && text[j] != '\r' && text[j] != '\n') {
                if (static_cast<uint8_t>(text[j]) == CODE_COLOUR) {
                    j += 2;
                    continue;
                }
                out.push_back(text[j++]);
            }
            std::size_t collected = out.size() - line_start;
            std::size_t pad = collected < CENTRE_WIDTH ? (CENTRE_WIDTH - collected) / 2 : 0;
            out.insert(line_start, pad, ' ');
            out.push_back(static_cast<char>(qwk::LINE_END));
            if (j + 1 < n && text[j] == '\r' && text[j + 1] == '\n')
                j += 2;
            else if (j < n)
                ++j;
            i = j;
        } else if (c == CODE_COLOUR) {
            i += 2;
        } else {
            // A run of ordinary bytes goes in one append: only CR and the three codes end it, and
            // most texts hold no code at all.
            // The CR search stays in the code-free branch: run before every run of a line full of
            // colour codes, it would read the rest of the text again each time.
            std::size_t j = i + 1;
            if (has_codes) {
                while (j < n && !is_body_code(static_cast<uint8_t>(text[j]))) ++j;
            } else {
                const void* cr = std::memchr(text.data() + j, '\r', n - j);
                j = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : n;
            }
            out.append(text.data() + i, j - i);
            i = j;
        }
    }
    if (!out.empty() && out.back() == '\r') out.back() = ' ';

    // Centred lines can make the body longer than the stored text; grow the record rather than
    // cut the end of the message off.
    if (block_count < 1) block_count = 1;
    if (out.size() > static_cast<std::size_t>(block_count - 1) * qwk::BLOCK_SIZE)
        block_count = record_block_count(out.size());
    out.resize(static_cast<std::size_t>(block_count - 1) * qwk::BLOCK_SIZE, ' ');
    return block_count;
}

int write_messages_header(MessagesFile& out) {
    if (!out.is_open()) return -1;
    std::string block(MESSAGES_FIRST_BLOCK);
    block.resize(qwk::BLOCK_SIZE, ' ');
    out.append(block.data(), block.size());
    return 0;
}

int write_post_record(MessagesFile& out, TextStore& store, int sub_index, int k,
                      const PostIndex& posts) {
    static const PostHeader NO_POST{};
    const PostHeader& post =
        (k >= 1 && k < static_cast<int>(posts.records.size())) ? posts.records[k] : NO_POST;
    std::string text = store.read_text(MessageRef::from_bytes(post.message()));

    QwkHeader h;
    fill_header(h, qwk::STATUS_PUBLIC, k, "ALL", clean_field(post.title(), qwk::SUBJECT_LEN),
                static_cast<uint16_t>(sub_index));
    int blocks = convert_text(text, record_block_count(text.size()), h, out.scratch);

    const bool hidden = (post.anony() & POST_ANONYMOUS_KINDS) != 0;
    const bool may_see =
        (door.host_config.ability(door.user.sl) & config_dat::ABILITY_SEE_ANONYMOUS) != 0;
    if (hidden && !may_see) {
        std::memset(h.bytes.data() + qwk::FROM, 0, qwk::FROM_LEN);
        std::memcpy(h.bytes.data() + qwk::FROM, ANONYMOUS_AUTHOR.data(), ANONYMOUS_AUTHOR.size());
    }
    append_record(out, h, blocks);
    return blocks;
}

bool write_mail_record(MessagesFile& out, const MailHeader& mail, int ordinal) {
    std::string text = read_text(EMAIL_STORE, mail.message());
    if (text.empty()) return false;

    QwkHeader h;
    fill_header(h, qwk::STATUS_PRIVATE_UNREAD, ordinal - 1, door.user.name, mail.title(), 0);
    int blocks = convert_text(text, record_block_count(text.size()), h, out.scratch);
    append_record(out, h, blocks);
    return true;
}
