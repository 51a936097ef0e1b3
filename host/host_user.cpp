// The caller's USER.LST record, single-field updates of other users' records, chain.txt and
// MODEM.DAT's port speed.
#include "host/host_user.h"

#include <algorithm>
#include <cctype>

#include "core/console_io.h"
#include "core/door_state.h"
#include "platform/console.h"
#include "platform/dos_fs.h"

namespace {

// chain.txt is a few hundred bytes; the cap only keeps a damaged file from filling memory.
constexpr std::size_t CHAIN_MAX_BYTES = 64 * 1024;
constexpr int CHAIN_LINES = 20;
constexpr uint8_t MAIL_WAITING_MAX = 255;

int64_t record_offset(int n) { return static_cast<int64_t>(n) * static_cast<int64_t>(USER_RECORD_SIZE); }

// Reads up to `max` bytes of a file in as few reads as the system allows.
bool read_file_bytes(const std::string& path, std::size_t max, std::string& out) {
    dos::File f;
    if (!f.open(path, dos::OpenMode::read_only)) return false;
    out.assign(max, '\0');
    std::size_t got = 0;
    while (got < max) {
        long r = f.read(out.data() + got, max - got);
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return true;
}

// Decimal digits after optional leading blanks, up to the first non-digit; 0 for none and for
// values that do not fit the door's signed 16-bit numbers.
int16_t parse_number(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    long v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        v = v * 10 + (line[i] - '0');
        if (v > 32767) return 0;
    }
    return static_cast<int16_t>(v);
}

bool whole_record_at(dos::File& f, int n, HostUser& record) {
    if (!f.seek(record_offset(n))) return false;
    std::size_t got = 0;
    while (got < record.bytes.size()) {
        long r = f.read(record.bytes.data() + got, record.bytes.size() - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool write_record_at(dos::File& f, int n, const HostUser& record) {
    return f.seek(record_offset(n)) &&
           f.write(record.bytes.data(), record.bytes.size()) == static_cast<long>(record.bytes.size());
}

void read_local_answers(int16_t& user_number, int16_t& ansi, std::string& speed_text) {
    send_text(1, "");
    send_text(0, "Please Enter User Number:");
    user_number = parse_number(console::read_line());
    send_text(0, "Do You Have Local ANSI ? (Y/N)");
    std::string answer = console::read_line();
    for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ansi = answer == "Y" ? 1 : 0;
    speed_text = "KB";
}

}  // namespace

std::string user_lst_path() { return door.host_config.data_dir() + "USER.LST"; }
std::string modem_dat_path() { return door.host_config.data_dir() + "MODEM.DAT"; }

int parse_chain_text(const std::string& text, int16_t& user_number, int16_t& ansi, std::string& speed_text) {
    std::string lines[CHAIN_LINES];
    int count = 0;
    std::size_t pos = 0;
    while (count < CHAIN_LINES && pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines[count++] = line;
        pos = end + 1;
    }
    if (count < CHAIN_LINES) return -1;
    user_number = parse_number(lines[0]);
    ansi = parse_number(lines[13]);
    speed_text = lines[19].substr(0, SPEED_TEXT_MAX);
    return 0;
}

void read_chain_info(int16_t& user_number, std::string& speed_text) {
    int16_t number = 0;
    int16_t ansi = 0;
    std::string speed;
    if (door.local_mode) {
        read_local_answers(number, ansi, speed);
    } else {
        std::string text;
        if (!read_file_bytes("chain.txt", CHAIN_MAX_BYTES, text) || parse_chain_text(text, number, ansi, speed) != 0)
            number = 0;
    }
    if (number > 0 && read_user_record(number, door.host_user) == 0)
        load_user_fields();
    else
        number = 0;
    door.user_number = number;
    door.ansi = ansi;
    door.speed_text = speed;
    user_number = number;
    speed_text = speed;
}

void load_user_fields() {
    const uint8_t* b = door.host_user.bytes.data();
    UserFields& u = door.user;
    u.name = le::get_text(b, user_lst::NAME, user_lst::NAME_LEN);
    u.sl = b[user_lst::SL];
    u.dsl = b[user_lst::DSL];
    u.mail_waiting = b[user_lst::MAIL_WAITING];
    u.age = b[user_lst::AGE];
    u.board_access = le::get16(b, user_lst::BOARD_ACCESS);
    u.dir_access = le::get16(b, user_lst::DIR_ACCESS);
    u.restrictions = le::get16(b, user_lst::RESTRICTIONS);
    u.messages_posted = le::get16(b, user_lst::MESSAGES_POSTED);
    u.posts_today = le::get16(b, user_lst::POSTS_TODAY);
    for (int i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i) u.qscan_ptr[i] = le::get32(b, user_lst::QSCAN_PTR + 4 * i);
    u.net_posts = le::get16(b, user_lst::NET_POSTS);
#if CORVIDEX_EDITION == 64
    for (int i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i)
        u.qscan_ptr_hi[i] = le::get32(b, user_lst::QSCAN_PTR_HI + 4 * i);
#endif
    door.pending_user = door.user;
}

void store_user_fields() {
    uint8_t* b = door.host_user.bytes.data();
    const UserFields& p = door.pending_user;
    b[user_lst::MAIL_WAITING] = p.mail_waiting;
    le::put16(b, user_lst::MESSAGES_POSTED, p.messages_posted);
    le::put16(b, user_lst::POSTS_TODAY, p.posts_today);
    le::put16(b, user_lst::NET_POSTS, p.net_posts);
    for (int i = 0; i < user_lst::QSCAN_PTR_COUNT; ++i) le::put32(b, user_lst::QSCAN_PTR + 4 * i, p.qscan_ptr[i]);
#if CORVIDEX_EDITION == 64
    for (int i = 0; i < user_lst::QSCAN_PTR_HI_COUNT; ++i)
        le::put32(b, user_lst::QSCAN_PTR_HI + 4 * i, p.qscan_ptr_hi[i]);
#endif
    door.user = door.pending_user;
}

int read_user_record(int n, HostUser& record) {
    if (n < 1) return -1;
    dos::File f;
    // Read-write as the host expects, but a no-write run may work on a read-only copy.
    if (!f.open(user_lst_path(), door.no_write ? dos::OpenMode::read_only : dos::OpenMode::read_write)) return -1;
    HostUser got;
    if (!whole_record_at(f, n, got)) return -1;
    record = got;
    return 0;
}

int write_user_record(int n, const HostUser& record) {
    if (n < 1) return -1;
    if (door.no_write) return 0;
    dos::File f;
    if (!f.open(user_lst_path(), dos::OpenMode::read_write)) return -1;
    return write_record_at(f, n, record) ? 0 : -1;
}

void flag_short_message(int n) {
    // Record 0 is not a user; no-write mode would only read.
    if (n < 1 || door.no_write) return;
    dos::File f;
    if (!f.open(user_lst_path(), dos::OpenMode::read_write)) return;
    HostUser rec;
    if (!whole_record_at(f, n, rec)) return;
    uint8_t* b = rec.bytes.data();
    le::put32(b, user_lst::STATUS_FLAGS, le::get32(b, user_lst::STATUS_FLAGS) | user_lst::STATUS_SHORT_MESSAGE);
    write_record_at(f, n, rec);
}

void bump_mail_waiting(int n, int caller) {
    if (n < 1 || door.no_write) return;
    dos::File f;
    if (!f.open(user_lst_path(), dos::OpenMode::read_write)) return;
    HostUser rec;
    if (!whole_record_at(f, n, rec)) return;
    // The count is one byte; it stays at its top rather than wrap to "no mail".
    uint8_t& waiting = rec.bytes[user_lst::MAIL_WAITING];
    if (waiting < MAIL_WAITING_MAX) ++waiting;
    if (!write_record_at(f, n, rec)) return;
    if (n == caller && door.pending_user.mail_waiting < MAIL_WAITING_MAX) ++door.pending_user.mail_waiting;
}

std::string format_sender(const UserFields& u, int user_number, int node_number) {
    std::string out;
    out.reserve(u.name.size() + 16);
    bool word_start = true;
    for (char ch : u.name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool upper = c >= 'A' && c <= 'Z';
        if (word_start) {
            out += ch;
            if (upper) word_start = false;
        } else if (upper) {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += ch;
            if (c >= 0x20 && c <= 0x2F) word_start = true;
        }
    }
    out += " #" + std::to_string(user_number);
    if (node_number != 0) out += " @" + std::to_string(node_number);
    return out;
}

uint32_t modem_port_speed(const std::string& modem_dat_bytes) {
    if (modem_dat_bytes.size() < modem_dat::MIN_SIZE) return 0;
    return le::get16(reinterpret_cast<const uint8_t*>(modem_dat_bytes.data()), modem_dat::PORT_SPEED);
}

uint32_t read_modem_port_speed() {
    std::string bytes;
    // The speed lies near the start; the cap keeps a stray huge file from being read whole.
    if (!read_file_bytes(modem_dat_path(), 64 * 1024, bytes)) return 0;
    return modem_port_speed(bytes);
}
