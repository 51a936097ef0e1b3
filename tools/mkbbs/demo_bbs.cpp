// SPDX-License-Identifier: Apache-2.0
// Writes the demo BBS: the host's configuration, users, subs and status files in WWIV 4.2x
// format, the BBS directory's chain and swap files, and the door's corvidex.cfg.
#include "tools/mkbbs/demo_bbs.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "config/door_config.h"
#include "host/host_records.h"
#include "host/message_base.h"
#include "platform/dos_fs.h"
#include "tools/mkbbs/demo_extras.h"
#include "tools/mkbbs/demo_messages.h"
#include "tools/mkbbs/demo_network.h"
#include "tools/mkbbs/demo_protocols.h"
#include "tools/mkbbs/demo_reply_packet.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t LETTER_A = 1u << 0, LETTER_C = 1u << 2, LETTER_E = 1u << 4;

int write_file(std::string_view dos_path, const void* data, std::size_t n) {
    dos::File f;
    if (!f.open(dos_path, dos::OpenMode::create)) return -1;
    return f.write(data, n) == static_cast<long>(n) ? 0 : -1;
}
int write_file(std::string_view dos_path, const Bytes& b) {
    return write_file(dos_path, b.data(), b.size());
}
int write_file(std::string_view dos_path, const std::string& s) {
    return write_file(dos_path, s.data(), s.size());
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::size_t user_record_size(const DemoOptions& o) {
    return o.edition == 32 ? user_lst::RECORD_SIZE_32 : user_lst::RECORD_SIZE_64;
}

// CONFIG.DAT ---------------------------------------------------------------------------------

void put_sl_limits(uint8_t* b, int level, uint16_t posts_per_day, uint32_t ability) {
    std::size_t at =
        config_dat::SL_LIMITS + static_cast<std::size_t>(level) * config_dat::SL_LIMITS_SIZE;
    le::put16(b, at + config_dat::SL_POSTS_PER_DAY, posts_per_day);
    le::put32(b, at + config_dat::SL_ABILITY, ability);
}

void put_archiver(uint8_t* b, int i, const char* ext, const char* add, const char* extract) {
    std::size_t at =
        config_dat::ARCHIVERS + static_cast<std::size_t>(i) * config_dat::ARCHIVER_SIZE;
    le::put_text(b, at + config_dat::ARC_EXTENSION, config_dat::ARC_EXTENSION_LEN, ext);
    le::put_text(b, at + config_dat::ARC_ADD, config_dat::ARC_COMMAND_LEN, add);
    le::put_text(b, at + config_dat::ARC_EXTRACT, config_dat::ARC_COMMAND_LEN, extract);
}

int write_config_dat(const std::string& root, const DemoOptions& o) {
    HostConfig c;
    uint8_t* b = c.bytes.data();
    le::put_text(b, config_dat::MSGS_DIR, config_dat::DIR_LEN, "MSGS\\");
    le::put_text(b, config_dat::GFILES_DIR, config_dat::DIR_LEN, "GFILES\\");
    le::put_text(b, config_dat::DATA_DIR, config_dat::DIR_LEN, "DATA\\");
    le::put_text(b, config_dat::TEMP_DIR, config_dat::DIR_LEN, "TEMP\\");
    le::put_text(b, config_dat::SYSTEM_NAME, config_dat::SYSTEM_NAME_LEN, demo::SYSTEM_NAME);
    le::put_text(b, config_dat::SYSTEM_PHONE, config_dat::SYSTEM_PHONE_LEN, "555-555-0142");
    le::put_text(b, config_dat::SYSOP_NAME, config_dat::SYSOP_NAME_LEN, "CORA VANCE");
    b[config_dat::COM_PORT] = 1;
    le::put16(b, config_dat::NODE_NUMBER, demo::NODE_NUMBER);
    // Posting grows with the level; only the sysop's level sees anonymous authors.
    for (int level = 0; level < 256; ++level) {
        uint16_t per_day = level < 10    ? 0
                           : level < 50  ? 5
                           : level < 100 ? 20
                           : level < 255 ? 50
                                         : 999;
        put_sl_limits(b, level, per_day, level == 255 ? config_dat::ABILITY_SEE_ANONYMOUS : 0);
    }
    put_archiver(b, 0, "ZIP", "pkzip -a %1 %2", "pkunzip -o %1 %2");
    put_archiver(b, 1, "ARJ", "arj a %1 %2", "arj e -y %1 %2");
    le::put16(b, config_dat::USER_RECORD_LENGTH, static_cast<uint16_t>(user_record_size(o)));
    return write_file(root + "CONFIG.DAT", c.bytes.data(), c.bytes.size());
}

// USER.LST -----------------------------------------------------------------------------------

struct DemoUser {
    const char* name;
    uint8_t sl, dsl, age;
    uint16_t board_access, dir_access, restrictions;
};

constexpr DemoUser DEMO_USERS[demo::USER_COUNT] = {
    {"CORA VANCE", 255, 255, 40, 0xFFFF, 0xFFFF, 0},
    {"JOHN DOE", 50, 50, 30, LETTER_A | LETTER_C, LETTER_A, 0},
    {"LOW LEVEL", 10, 10, 15, 0, 0, 0},
    {"PAT UNVALIDATED", 50, 50, 25, LETTER_A, LETTER_A,
     user_lst::RESTRICT_UNVALIDATED | user_lst::RESTRICT_NO_NET_POST_A},
    {"QUIET READER", 50, 50, 35, LETTER_A, LETTER_A, user_lst::RESTRICT_NO_POST},
    {"O'BRIEN-SMITH JR", 50, 50, 52, LETTER_A | LETTER_E, LETTER_A, 0},
};

int write_user_lst(const std::string& root, const DemoOptions& o) {
    const std::size_t size = user_record_size(o);
    Bytes file(size * (demo::USER_COUNT + 1), 0);  // record 0 is never a user
    for (int n = 1; n <= demo::USER_COUNT; ++n) {
        const DemoUser& u = DEMO_USERS[n - 1];
        uint8_t* r = file.data() + size * static_cast<std::size_t>(n);
        le::put_text(r, user_lst::NAME, user_lst::NAME_LEN, u.name);
        r[user_lst::AGE] = u.age;
        r[user_lst::SL] = u.sl;
        r[user_lst::DSL] = u.dsl;
        le::put16(r, user_lst::BOARD_ACCESS, u.board_access);
        le::put16(r, user_lst::DIR_ACCESS, u.dir_access);
        le::put16(r, user_lst::RESTRICTIONS, u.restrictions);
        le::put16(r, user_lst::MESSAGES_POSTED, static_cast<uint16_t>(n * 7));
    }
    return write_file(root + "DATA\\USER.LST", file);
}

// MODEM.DAT, STATUS.DAT ----------------------------------------------------------------------

int write_modem_dat(const std::string& root) {
    Bytes b(1024, 0);
    le::put16(b.data(), modem_dat::PORT_SPEED, static_cast<uint16_t>(demo::PORT_SPEED));
    return write_file(root + "DATA\\MODEM.DAT", b);
}

int write_status_dat(const std::string& root) {
    HostStatus s;
    le::put_text(s.bytes.data(), 0, 9, "01/15/24");  // host-owned: the date of the last day's reset
    s.set_qscan_serial(demo::FIRST_QSCAN_SERIAL);
    return write_file(root + "DATA\\STATUS.DAT", s.bytes.data(), s.bytes.size());
}

// SUBS.DAT -----------------------------------------------------------------------------------

struct DemoSub {
    const char* name;
    const char* file_name;
    uint8_t read_sl, post_sl, anony, min_age;
    uint16_t max_posts, required_access, net_type;
};

constexpr DemoSub DEMO_SUBS[demo::SUB_COUNT] = {
    {"General Discussion", "GENERAL", 10, 10, 0, 0, 50, 0, 0},
    {"Sysop Announcements", "ANNOUNCE", 10, 255, 0, 0, 50, 0, 0},
    {"WWIVnet Chat", "NETCHAT", 10, 20, 0, 0, 100, 0, 1},
    {"ANSI Art Gallery", "ANSIART", 10, 10, ANONY_ANSI_ONLY, 0, 50, 0, 0},
    {"High Level Lounge", "HILEVEL", 100, 100, 0, 0, 50, 0, 0},
    {"Adults Only", "ADULT", 10, 10, 0, 21, 50, 0, 0},
    {"Letter C Club", "CLUBC", 10, 10, 0, 0, 50, LETTER_C, 0},
    {"Letter E Club", "CLUBE", 10, 10, 0, 0, 50, LETTER_E, 0},
    {"Validated Net Posts", "NETVAL", 10, 20, ANONY_NET_VALIDATION, 0, 100, 0, 2},
    {"Nearly Full", "NEARFULL", 10, 10, 0, 0, 10, 0, 0},
    {"No Index Yet", "NOINDEX", 10, 10, 0, 0, 50, 0, 0},
    {"Lost Texts", "NOSTORE", 10, 10, 0, 0, 50, 0, 0},
};

SubBoard make_sub(const DemoSub& d) {
    SubBoard s;
    s.set_name(d.name);
    s.set_file_name(d.file_name);
    s.set_read_sl(d.read_sl);
    s.set_post_sl(d.post_sl);
    s.set_anony(d.anony);
    s.set_min_age(d.min_age);
    s.set_max_posts(d.max_posts);
    s.set_required_access(d.required_access);
    s.set_storage_type(2);
    s.set_net_type(d.net_type);
    return s;
}

int write_subs_dat(const std::string& root, const DemoOptions& o) {
    std::vector<SubBoard> subs;
    for (const DemoSub& d : DEMO_SUBS) subs.push_back(make_sub(d));
    // The large demo fills every pointer slot of the 64-sub edition.
    for (int i = demo::SUB_COUNT; o.large && i < demo::LARGE_SUB_COUNT; ++i) {
        std::string name = "Large Sub " + std::to_string(i + 1);
        std::string file = "LARGE" + std::to_string(i);
        DemoSub d{name.c_str(), file.c_str(), 10, 10, 0, 0, 300, 0, 0};
        subs.push_back(make_sub(d));
    }
    return write_file(root + "DATA\\SUBS.DAT", subs.data(), subs.size() * sizeof(SubBoard));
}

// The BBS directory's own files --------------------------------------------------------------

int write_chain_txt(const std::string& root) {
    const DemoUser& u = DEMO_USERS[demo::CALLER_USER - 1];
    std::vector<std::string> lines = {std::to_string(demo::CALLER_USER),
                                      u.name,
                                      "John Doe",
                                      "",
                                      std::to_string(u.age),
                                      "M",
                                      "0",
                                      "01/14/24",
                                      "80",
                                      "25",
                                      std::to_string(u.sl),
                                      "0",
                                      "0",
                                      "1",  // ANSI
                                      "1",
                                      "3600.000",
                                      "GFILES\\",
                                      "DATA\\",
                                      "19.LOG",
                                      std::to_string(demo::PORT_SPEED),
                                      "1",
                                      demo::SYSTEM_NAME,
                                      "CORA VANCE",
                                      "0",
                                      "0",
                                      "0",
                                      "0",
                                      "0",
                                      "8N1",
                                      std::to_string(demo::PORT_SPEED),
                                      std::to_string(demo::NODE_NUMBER)};
    return write_file(root + "chain.txt", crlf_lines(lines));
}

// The BBS leaves these while it is swapped out for the door; only their presence matters.
int write_swap_files(const std::string& root) {
    Bytes b(256);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    int rc = write_file(root + "restore.wwv", b);
    if (rc == 0) rc = write_file(root + "stat.wwv", b.data(), 64);
    return rc;
}

int write_door_config(const std::string& root) {
    std::vector<std::string> lines = {"Springfield, IL",
                                      "25",
                                      "50",
                                      "100",
                                      "200",
                                      "300",
                                      "400",
                                      "0",  // 300 .. 38400 bps
                                      "GFILES\\BULLET1.TXT",
                                      "GFILES\\BULLET2.TXT  rules of the house"};
    lines.resize(static_cast<std::size_t>(NEWS_LINE - 1));
    lines.push_back("GFILES\\BBSNEWS.TXT");
    return write_file(root + DOOR_CONFIG_FILE, door_config_text(lines));
}

int write_gfiles(const std::string& root) {
    int rc = write_file(root + "GFILES\\BULLET1.TXT",
                        crlf_lines({"Welcome to My Great BBS.", "Be kind to each other."}));
    if (rc == 0)
        rc = write_file(root + "GFILES\\BULLET2.TXT",
                        crlf_lines({"House rules:", "1. No flames.", "2. Have fun."}));
    if (rc == 0)
        rc = write_file(root + "GFILES\\BBSNEWS.TXT",
                        crlf_lines({"01/14/24  New ANSI art sub opened."}));
    return rc;
}

int make_dirs(const std::string& root) {
    for (const char* d : {"DATA", "MSGS", "GFILES", "TEMP"})
        if (!dos::dir_exists(root + d) && dos::make_dir(root + d) != 0) return -1;
    return 0;
}

}  // namespace

int write_demo_bbs(const std::string& dir, const DemoOptions& options) {
    if (options.edition != 64 && options.edition != 32) return -1;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return -1;
    // Every file is named from the directory's absolute path: the current directory is never
    // changed (a caller may run threads, or name its own files relative to it).
    const std::filesystem::path real = std::filesystem::canonical(dir, ec);
    if (ec) return -1;
    const std::string root = real.string() == "/" ? "/" : real.string() + "/";
    int rc = make_dirs(root);
    if (rc == 0) rc = write_config_dat(root, options);
    if (rc == 0) rc = write_user_lst(root, options);
    if (rc == 0) rc = write_modem_dat(root);
    if (rc == 0) rc = write_subs_dat(root, options);
    if (rc == 0) rc = write_status_dat(root);
    if (rc == 0) rc = write_chain_txt(root);
    if (rc == 0) rc = write_swap_files(root);
    if (rc == 0) rc = write_door_config(root);
    if (rc == 0) rc = write_gfiles(root);
    if (rc == 0) rc = write_demo_extras(root, options);
    if (rc == 0) rc = write_demo_protocols(root);
    if (rc == 0) rc = write_demo_messages(root, options);
    if (rc == 0 && options.large_reply) rc = write_demo_reply_packet(root, options);
    if (rc == 0) rc = write_demo_network(root);
    return rc;
}
