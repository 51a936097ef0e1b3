// SPDX-License-Identifier: Apache-2.0
// The door user file: finding, creating and saving the caller's record, realigning its q-scan
// flags with SUBS.DAT, and the welcome pages for a new caller.
#include "settings/door_user.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/message_base.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"

namespace {

// A sub index without a sub holds eight blanks (and the field's zero byte).
const char* const NO_SUB_NAME = "        ";

// SUBS.DAT's subs; -1 when it cannot be read, which must not pass for a BBS without subs.
int read_sub_list(const DoorState& s, std::vector<SubBoard>& subs) {
    return read_subs_checked(door_read_context(s), subs);
}

// Records read at a time: the file is searched in pieces, so memory does not grow with it.
constexpr std::size_t RECORDS_PER_READ = 64;

struct UserFileScan {
    bool ok = false;     // false: the file could not be read
    long index = -1;     // the first whole record with the name, or -1
    int64_t length = 0;  // of the file
};

// Looks for the first whole record whose name is `name` exactly, copying it into `record`
// (when given) if found.
UserFileScan scan_user_file(dos::File& f, const std::string& name, DoorUser* record) {
    UserFileScan scan;
    scan.length = f.length();
    if (scan.length < 0 || !f.seek(0)) return scan;
    std::vector<uint8_t> piece(RECORDS_PER_READ * DOOR_USER_SIZE);
    const int64_t whole = scan.length / static_cast<int64_t>(DOOR_USER_SIZE);
    for (int64_t first = 0; first < whole;) {
        const auto wanted =
            static_cast<std::size_t>(std::min<int64_t>(RECORDS_PER_READ, whole - first));
        long got = dos::read_fully(f, piece.data(), wanted * DOOR_USER_SIZE);
        if (got < 0) return scan;
        const std::size_t records = static_cast<std::size_t>(got) / DOOR_USER_SIZE;
        for (std::size_t r = 0; r < records; ++r) {
            const uint8_t* rec = piece.data() + r * DOOR_USER_SIZE;
            if (le::get_text(rec, door_user_layout::NAME, door_user_layout::NAME_LEN) != name)
                continue;
            if (record != nullptr) std::copy_n(rec, DOOR_USER_SIZE, record->bytes.begin());
            scan.index = static_cast<long>(first + static_cast<int64_t>(r));
            scan.ok = true;
            return scan;
        }
        if (records < wanted) break;  // shorter than its length said: the end is the end
        first += static_cast<int64_t>(wanted);
    }
    scan.ok = true;
    return scan;
}

// corvidex.usr in the start directory, whichever directory a screen left current.
std::string door_user_path(const std::string& dir) {
    if (dir.empty()) return DOOR_USER_FILE;
    char last = dir.back();
    return dir + (last == '\\' || last == '/' ? "" : "\\") + DOOR_USER_FILE;
}

// The caller's name as the record's name field holds it (cut to the field).
std::string caller_name(const DoorState& s) {
    std::string name = s.user.name;
    if (name.size() > door_user_layout::NAME_LEN - 1) name.resize(door_user_layout::NAME_LEN - 1);
    return name;
}

void new_door_user(const DoorState& s, DoorUser& du) {
    du = DoorUser{};  // nothing of another caller's record may leak into the new one
    du.set_name(caller_name(s));
    du.set_scan_new_files(1);
    du.set_delete_email(1);
    du.set_protocol(1);
    du.set_compression(0);
    du.set_known_subs(count_subs(s));
    for (int i = 0; i < MAX_SUBS; ++i) {
        du.set_qscan(i, 1);
        du.set_subfile_name(i, NO_SUB_NAME);  // the form of an index without a sub
    }
    std::vector<SubBoard> subs;
    if (read_sub_list(s, subs) > 0)
        for (int i = 0; i < du.known_subs() && i < static_cast<int>(subs.size()); ++i)
            du.set_subfile_name(i, subs[static_cast<std::size_t>(i)].file_name());
}

void send_cyan_lines(const std::vector<const char*>& lines) {
    send_ansi(ansi::CYAN);
    for (const char* line : lines) send_line(line);
}

void send_welcome_title() {
    clear_screen();
    send_title_box(std::string(26, ' ') + "Welcome to Corvidex/QWK!" + std::string(26, ' '));
    send_line("");
}

void send_welcome_pause() {
    send_ansi(ansi::BG_BLUE);
    send_ansi(ansi::WHITE);
    send_line("");
    drop_typed_ahead();
    send_text(PAUSE_TEXT);
    send_ansi(ansi::RESET);
    wait_any_key();
}

}  // namespace

int16_t count_subs(const DoorState& s) {
    std::vector<SubBoard> subs;
    int n = read_sub_list(s, subs);
    return static_cast<int16_t>(n < 0 ? 0 : n);
}

void find_door_user(DoorState& s) {
    DoorUser& du = s.door_user;
    const std::string name = caller_name(s);
    bool found = false;
    dos::File f;
    if (f.open(door_user_path(s.start_dir), dos::OpenMode::read_only))
        found = scan_user_file(f, name, &du).index >= 0;
    f.close();
    if (!found) {
        new_door_user(s, du);
        if (save_door_user(s) != 0) send_line("Your Door Settings Could Not Be Saved.");
        show_welcome();
    }
    sync_door_subs(s);
}

int save_door_user(const DoorState& s) {
    // corvidex.usr is the door's own file: a NOWRITE trial run keeps the caller's settings too.
    HostContext ctx = door_host_context(s);
    if (ctx.no_write) {
        ctx.no_write = false;
        // The change must not begin by rolling back what a stopped door left in the journal:
        // that would write the host's files.
        dos::File journal;
        if (journal.open(ctx.journal_path, dos::OpenMode::read_only) && journal.length() != 0) {
            event_log::write("door settings not saved: " + ctx.journal_path +
                             " holds a stopped door's change, left alone in no-write mode");
            return -1;
        }
    }
    // Under the lock and journal like a host file: callers on other nodes save theirs meanwhile,
    // and two nodes of one new caller must not both add a record.
    HostTransaction tx(ctx);
    HostResult r = tx.begin();
    if (r.ok()) r = save_door_user(s, tx);
    if (r.ok()) r = tx.commit();
    if (r.ok()) return 0;
    event_log::write("door settings not saved: " + describe(r));
    return -1;
}

HostResult save_door_user(const DoorState& s, HostTransaction& tx) {
    const DoorUser& du = s.door_user;
    if (tx.no_write()) return {};
    int h = -1;
    HostResult r = tx.open(door_user_path(s.start_dir), HostOpen::create, h);
    int64_t length = 0;
    if (r.ok()) r = tx.length(h, length);
    // Searched a piece at a time, so memory does not grow with the file.
    constexpr std::size_t PIECE_RECORDS = 256;
    std::vector<uint8_t> piece(PIECE_RECORDS * DOOR_USER_SIZE);
    const std::size_t whole = static_cast<std::size_t>(length) / DOOR_USER_SIZE;
    long found = -1;
    for (std::size_t first = 0; r.ok() && found < 0 && first < whole; first += PIECE_RECORDS) {
        const std::size_t n = std::min(PIECE_RECORDS, whole - first);
        std::size_t got = 0;
        r = tx.read(h, static_cast<int64_t>(first * DOOR_USER_SIZE), piece.data(),
                    n * DOOR_USER_SIZE, got);
        for (std::size_t i = 0; r.ok() && i < got / DOOR_USER_SIZE; ++i)
            if (le::get_text(piece.data() + i * DOOR_USER_SIZE, door_user_layout::NAME,
                             door_user_layout::NAME_LEN) == du.name()) {
                found = static_cast<long>(first + i);
                break;
            }
    }
    if (r.ok() && found >= 0) {
        r = tx.write(h, found * static_cast<int64_t>(DOOR_USER_SIZE), du.bytes.data(),
                     du.bytes.size());
    } else if (r.ok()) {
        // Appended at a whole-record offset so that later searches find it; a damaged tail moves
        // behind the new record, kept as it was.
        std::vector<uint8_t> out(du.bytes.begin(), du.bytes.end());
        const std::size_t tail = static_cast<std::size_t>(length) - whole * DOOR_USER_SIZE;
        if (tail > 0) {
            std::vector<uint8_t> rest(tail);
            std::size_t got = 0;
            r = tx.read(h, static_cast<int64_t>(whole * DOOR_USER_SIZE), rest.data(), tail, got);
            out.insert(out.end(), rest.begin(), rest.begin() + static_cast<long>(got));
        }
        if (r.ok())
            r = tx.write(h, static_cast<int64_t>(whole * DOOR_USER_SIZE), out.data(), out.size());
    }
    return r;
}

void sync_door_subs(DoorState& s) {
    std::vector<SubBoard> subs;
    int n = read_sub_list(s, subs);
    if (n < 0) return;
    DoorUser& du = s.door_user;
    // A damaged record may hold any count; only real indexes are searched.
    int old_known = du.known_subs();
    if (old_known > MAX_SUBS) old_known = MAX_SUBS;

    std::array<int16_t, MAX_SUBS> flags{};
    for (int i = 0; i < n; ++i) {
        const std::string f = subs[static_cast<std::size_t>(i)].file_name();
        flags[static_cast<std::size_t>(i)] = 1;  // subs new to the caller are scanned
        if (f == du.subfile_name(i)) {
            flags[static_cast<std::size_t>(i)] = du.qscan(i);
            continue;
        }
        for (int j = 0; j < old_known; ++j)
            if (du.subfile_name(j) == f) flags[static_cast<std::size_t>(i)] = du.qscan(j);
    }
    for (int i = 0; i < MAX_SUBS; ++i) du.set_subfile_name(i, NO_SUB_NAME);
    du.set_known_subs(static_cast<int16_t>(n));
    for (int i = 0; i < n; ++i) {
        du.set_subfile_name(i, subs[static_cast<std::size_t>(i)].file_name());
        du.set_qscan(i, flags[static_cast<std::size_t>(i)]);
    }
    if (save_door_user(s) != 0) send_line("Your Door Settings Could Not Be Saved.");
}

void show_welcome() {
    send_welcome_title();
    send_cyan_lines({
        "    Your name wasn't found in the user list, so you must be a new user of",
        "Corvidex/QWK. Corvidex/QWK is an off-line mail door: it gathers all of the",
        "unread public messages and private E-Mail waiting for you on this WWIV BBS",
        "into one packet that you download and read off-line, at your own pace. You",
        "write your replies off-line as well and upload them back to the BBS in a",
        "reply packet. Corvidex/QWK uses the .QWK packet format, so any QWK/REP",
        "compatible off-line reader will do; there are many fine off-line mail",
        "readers to process the packets created by Corvidex/QWK.",
        "",
        "A couple of things about Corvidex/QWK:",
        "1) Corvidex/QWK uses it's own Q-Scan pointers to know which Message Bases that",
        "   you want in your packets. They are separate from the BBS's own Q-Scan",
        "   settings. At first every Message Base you have access to is turned on; you",
        "   can change that in the Corvidex/QWK User Configuration Menu.",
        "2) Corvidex/QWK supports a default transfer protocol for all of your file ",
        "   transfers. It is XMODEM at first; you can change it in the configuration",
        "   menu to any of the transfer protocols that this BBS offers.",
    });
    send_welcome_pause();

    send_welcome_title();
    send_cyan_lines({
        "A couple of things about Corvidex/QWK: (Cont)",
        "3) Corvidex/QWK supports a default Compression Type for all packet transfers.",
        "   At first it is the sysop's first archiver, which is usually .ZIP. You can",
        "   change it in the configuration menu to any of the other archivers that",
        "   this BBS offers.",
        "4) Sending Private E-Mail back into WWIV through Corvidex/QWK requires two",
        "   things. First, mark the reply as PRIVATE in your QWK reader; a reply that",
        "   is not private is posted publicly in the message base it answers.",
        "   Second, the To: field of the reply must hold the receiver's address:",
        "      #xx        E-Mail to a user of this BBS, where xx is the user's",
        "                 number here (for example #12).",
        "      #xx@yyyy   Network E-Mail, where xx is the user's number on his",
        "                 BBS and yyyy the node number of that BBS (#12@3456).",
        "   Without the \"#\" (and the \"@\" for network E-Mail) Corvidex/QWK cannot",
        "   tell who the mail is for, and the mail is not sent.",
        "   Anything else in the To: field, such as a name, is ignored; only the",
        "   numbers count.",
    });
    send_welcome_pause();
    clear_screen();
}
