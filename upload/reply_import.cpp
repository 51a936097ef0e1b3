// SPDX-License-Identifier: Apache-2.0
// The reply import driver: receives and unpacks the reply packet, reads it whole, rebuilds each
// reply as a host message text, makes every post, mail and offline configuration in one change of
// the host's files, then shows what became of each, reports and cleans up.
#include "upload/reply_import.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/door_config.h"
#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/packet_names.h"
#include "download/save_user.h"
#include "host/edition.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/reply_record.h"
#include "host/text_store.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "settings/door_user.h"
#include "upload/mail_reply.h"
#include "upload/offline_config.h"
#include "upload/post_reply.h"
#include "upload/reply_fingerprint.h"
#include "upload/reply_packet.h"
#include "upload/reply_text.h"
#include "upload/shown_text.h"

namespace {

// A packet of garbage would otherwise give a line per 128 bytes: after this many damaged headers
// in a row nothing that follows can be trusted to be a reply.
constexpr int MAX_DAMAGED_IN_A_ROW = 16;

// The BBS ID of the packet's first record: its text up to the first blank or zero byte.
std::string packet_bbs_id(const QwkHeader& first) {
    std::string id;
    for (uint8_t b : first.bytes) {
        if (b == ' ' || b == 0) break;
        id.push_back(static_cast<char>(b));
    }
    return id;
}

// A packet that names another BBS was made from another board's messages: its conference
// numbers mean other subs here. One naming no BBS at all is taken, as readers may leave it out.
bool packet_is_for_this_bbs(const DoorState& s, const QwkHeader& first) {
    const std::string id = packet_bbs_id(first);
    const std::string ours = packet_base_name(s.host_config.system_name());
    if (id.empty() || strcasecmp(id.c_str(), ours.c_str()) == 0) return true;
    event_log::write("Reply packet for BBS ID " + shown_text(id) + " refused (this BBS is " + ours +
                     ")");
    send_ansi(ansi::RED);
    send_text("ERROR! ");
    send_ansi(ansi::CYAN);
    send_line("This Reply Packet Is For " + shown_text(id.substr(0, 40)) +
              ", Not For This BBS: Nothing Imported.");
    send_ansi(ansi::RESET);
    door_clock::pause_s(4);
    return false;
}

// Status bytes of a private reply: "*" and "+" (private, already read), which several readers
// write for a private letter; a private letter must never land on a public sub.
bool is_private_status(uint8_t status) {
    return status == '*' || status == '+';
}

// TODOOR.EXT from the packet (a regular file of the work directory only), at most 64 KiB.
std::string read_todoor_file(const std::string& work) {
    ReplyFile f;
    if (!f.open(work, TODOOR_FILE)) return {};
    std::string text(static_cast<std::size_t>(std::min<int64_t>(f.size(), 64 * 1024)), '\0');
    const long n = text.empty() ? 0 : f.read(text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    f.close();
    // Read once: left in the work directory (a local run keeps it), it would be carried out
    // again with the next packet that holds none.
    dos::remove_file(work + TODOOR_FILE);
    return text;
}

// The whole packet: the message file's bytes and the area changes.
Fingerprint packet_fingerprint(ReplyFile& file, const std::string& todoor) {
    FingerprintHasher h(fingerprint_layout::KIND_PACKET);
    std::string chunk(64 * 1024, '\0');
    for (long n; (n = file.read(chunk.data(), chunk.size())) > 0;)
        h.add(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    h.add_number(todoor.size());
    h.add(todoor);
    file.rewind();
    return h.finish();
}

// The packet's records read through a window of 64 KiB: a reply's header and body are two
// small reads each, which would otherwise be two system calls per reply.
class PacketReader {
  public:
    explicit PacketReader(ReplyFile& file) : file_(file) {}
    // Up to n bytes; fewer only at the end of the file. -1 on an error.
    long read(void* buf, std::size_t n) {
        auto* out = static_cast<char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            if (at_ == window_.size() && !fill()) break;
            const std::size_t take = std::min(n - done, window_.size() - at_);
            std::memcpy(out + done, window_.data() + at_, take);
            at_ += take;
            done += take;
        }
        return failed_ && done == 0 ? -1 : static_cast<long>(done);
    }
    bool skip(int64_t n) {
        const auto left = static_cast<int64_t>(window_.size() - at_);
        if (n <= left) {
            at_ += static_cast<std::size_t>(n);
            return true;
        }
        window_.clear();
        at_ = 0;
        return file_.skip(n - left);
    }
    int64_t size() const { return file_.size(); }
    int64_t position() const {
        return file_.position() - static_cast<int64_t>(window_.size() - at_);
    }

  private:
    bool fill() {
        window_.resize(64 * 1024);
        at_ = 0;
        const long got = file_.read(window_.data(), window_.size());
        failed_ = got < 0;
        window_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return got > 0;
    }
    ReplyFile& file_;
    std::string window_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// One record of the packet as the first pass read it, and what became of it in the change.
struct Entry {
    enum class Kind { shown, control, post, mail };
    Kind kind = Kind::shown;
    // shown: a line the reading itself gave (a damaged header, a reply too long), and whether an
    // empty line follows it.
    const char* line = nullptr;
    bool blank_after = false;
    QwkHeader header;
    ControlCommand command = ControlCommand::NONE;
    std::string text;
    std::string title;  // the whole subject of a QWKE line, or empty
    Fingerprint fingerprint;
    bool done = false;  // carried out or tried in the change (not already imported): shown
    PostReply post;
    MailReply mail;
    std::vector<ControlLine> control;
};

void show_line(const char* why) {
    send_ansi(ansi::CYAN);
    send_line(why);
    send_ansi(ansi::RESET);
}

// The packet was not imported at all: nothing of it is stored, so the same packet sent again
// stores every reply once.
void show_send_again(const std::string& cause) {
    event_log::write("reply packet not imported (" + cause +
                     "): nothing stored, the caller is to send it again");
    send_ansi(ansi::RED);
    send_line(cause + " - No Reply Imported.");
    send_ansi(ansi::CYAN);
    send_line("Please Send The Same Reply Packet Again Later.");
    send_ansi(ansi::RESET);
}

// What the import changes in the run's state, put back when its change is rolled back.
struct RunState {
    UserFields user, pending_user;
    DoorUser door_user;
    explicit RunState(const DoorState& s)
        : user(s.user), pending_user(s.pending_user), door_user(s.door_user) {}
    void restore(DoorState& s) const {
        s.user = user;
        s.pending_user = pending_user;
        s.door_user = door_user;
    }
};

// One import's state from step to step: set up, then the packet read whole (no lock), then the
// one change of the host's files, then the lines shown and the caller's records saved.
struct Import {
    Import(DoorState& state, int user) : s(state), user_number(user) {}

    DoorState& s;
    const int user_number;

    // Set up before anything is read.
    ReplyTextParts parts;
    DoorConfig config;
    HostContext ctx;
    PostCache cache;
    std::string record_path;  // the caller's record of imported replies
    std::string todoor;       // TODOOR.EXT's text (QWKE only)
    Fingerprint packet;       // the whole packet's

    // What the packet holds.
    std::vector<Entry> entries;
    std::vector<TodoorCommand> todoor_commands;
    bool whole_file = true;  // false: cut off inside a reply, so the packet is not recorded
    bool any_reply = false;

    // What the change did.
    std::vector<std::vector<ControlLine>> todoor_lines;
    ControlChanges changes;
    int imported = 0;
    int skipped = 0;
    bool packet_known = false;  // imported whole before
    HostUser written;           // the caller's USER.LST record as the change left it
};

// The one change of the host's files while it is open.
struct Change {
    explicit Change(const HostContext& ctx) : tx(ctx) {}
    HostTransaction tx;
    ReplyRecord record;
    NetLists lists;
};

// The door's configuration, the host's context and subs, the record's directory, TODOOR.EXT and
// the packet's fingerprint.
void set_up(Import& im, ReplyFile& file, const std::string& start_dir) {
    DoorState& s = im.s;
    im.parts = reply_text_parts(s, im.user_number);
    // The start directory once, for the files named relative to it: every host file of the import
    // is then opened by the whole path its context holds, with no directory change per reply.
    read_door_config(im.config, door_bbs_dir(s));
    im.ctx = door_host_context(s);
    read_subs(im.ctx, im.cache.subs);
    im.cache.subs_loaded = true;
    im.record_path = fingerprint_path(start_dir, im.user_number);
    if (!s.no_write) {
        const std::string dir = im.record_path.substr(0, im.record_path.rfind('\\'));
        // A directory that cannot be made shows as the record failing to open.
        if (!dos::dir_exists(dir)) (void)dos::make_dir(dir);
    }
    if (im.config.qwke) im.todoor = read_todoor_file(door_work_dir(s));
    im.packet = packet_fingerprint(file, im.todoor);
}

// A record the reading itself passed over (a damaged header, a reply too long): its line, and
// whether an empty line follows it.
void note_shown(Import& im, const char* why, bool blank_after) {
    event_log::write(std::string("reply") + why);
    Entry e;
    e.line = why;
    e.blank_after = blank_after;
    im.entries.push_back(std::move(e));
}

// One reply read whole: a control reply, or the host text of a post or a mail.
void add_reply(Import& im, const QwkHeader& header, std::string_view body) {
    Entry e;
    e.header = header;
    e.command = control_command(header);
    if (e.command != ControlCommand::NONE) {
        e.kind = Entry::Kind::control;
        im.entries.push_back(std::move(e));
        return;
    }
    e.fingerprint = reply_fingerprint(header, body);
    // QWKE: the whole subject and addressee from the top of the body, not stored in the text.
    QwkeLines qwke;
    if (im.config.qwke) qwke = read_qwke_lines(body);
    if (!qwke.to.empty()) e.header.set_field(qwk::TO, qwk::TO_LEN, qwke.to);
    const std::string_view own_body = body.substr(qwke.body_start);
    e.text = build_reply_text(im.parts, header, own_body, door_clock::wall_now(), qwke.to);
    if (e.text.size() >= MAX_REPLY_TEXT) {
        note_shown(im, " SKIPPED...Message Too Long.", true);
        return;
    }
    e.title = qwke.subject;
    e.kind = is_private_status(header.status()) ? Entry::Kind::mail : Entry::Kind::post;
    im.entries.push_back(std::move(e));
}

// The packet's records after its first block, read whole with no lock held: what each is.
void read_packet(Import& im, PacketReader& packet_file) {
    QwkHeader header;
    int damaged_in_a_row = 0;
    std::string body;
    for (;;) {
        if (packet_file.read(header.bytes.data(), header.bytes.size()) !=
            static_cast<long>(header.bytes.size()))
            break;
        im.any_reply = true;
        const long blocks = header.block_count();
        if (blocks < 1) {
            // Nothing says where this reply's body ends: take the next record as a header. A run
            // of them is told once.
            if (++damaged_in_a_row == 1) note_shown(im, " SKIPPED...Damaged Reply Header.", false);
            if (damaged_in_a_row == MAX_DAMAGED_IN_A_ROW) {
                note_shown(im, " SKIPPED...Too Many Damaged Reply Headers, Import Ended.", false);
                event_log::write("Reply import ended after " +
                                 std::to_string(MAX_DAMAGED_IN_A_ROW) +
                                 " damaged headers in a row");
                break;
            }
            continue;
        }
        damaged_in_a_row = 0;
        const int64_t body_bytes =
            static_cast<int64_t>(blocks - 1) * static_cast<int64_t>(qwk::BLOCK_SIZE);
        if (body_bytes > packet_file.size() - packet_file.position()) {
            // The packet ends inside this reply: what is missing must not become a message.
            note_shown(im, " SKIPPED...Reply Cut Off, Import Ended.", false);
            im.whole_file = false;
            break;
        }
        // The line-end conversion only lengthens a text, so a body already too long is passed over
        // unread.
        if (body_bytes + static_cast<int64_t>(im.parts.fixed_length()) >=
            static_cast<int64_t>(MAX_REPLY_TEXT)) {
            packet_file.skip(body_bytes);
            note_shown(im, " SKIPPED...Message Too Long.", true);
            continue;
        }
        body.resize(static_cast<std::size_t>(body_bytes));
        if (packet_file.read(body.data(), body.size()) != static_cast<long>(body.size())) break;
        add_reply(im, header, body);
    }
    im.todoor_commands = parse_todoor(im.todoor);
    im.todoor_lines.resize(im.todoor_commands.size());
}

// The posting rules for one reply (no file is read): false when it is not to be stored, its
// outcome then saying why.
bool decide_reply(Import& im, Entry& e) {
    if (e.kind == Entry::Kind::mail)
        return decide_mail(im.s, e.header, e.text, im.user_number, e.title, e.mail);
    return decide_post(im.s, e.header, &im.cache, e.title, e.post);
}

// One reply's file work within the change and, when it was stored, its record of import in the
// same change.
HostResult make_reply(Import& im, Change& c, Entry& e) {
    HostResult r;
    bool stored = false;
    if (e.kind == Entry::Kind::mail) {
        r = make_mail(im.s, c.tx, e.text, im.user_number, e.mail);
        stored = e.mail.outcome == MailReply::Outcome::stored ||
                 e.mail.outcome == MailReply::Outcome::silent;
    } else {
        r = make_post(im.s, c.tx, e.text, im.user_number, e.post, &c.lists);
        stored = e.post.outcome == PostReply::Outcome::stored;
    }
    if (!r.ok() || !stored) return r;
    ++im.imported;
    return c.record.append(c.tx, e.fingerprint, fingerprint_layout::KIND_REPLY,
                           door_clock::wall_now());
}

// Begins the change and reads the record of imported replies under its lock: empty, or what the
// caller is told stopped the import.
std::string begin_change(Import& im, Change& c) {
    const HostResult r = c.tx.begin();
    if (!r.ok()) return describe(r);
    // Read under the lock: a node importing for the same caller meanwhile is seen.
    const HostResult loaded = c.record.load(c.tx, im.record_path, im.user_number,
                                            im.config.keep_days, door_clock::wall_now());
    if (!loaded.ok()) {
        event_log::write("cannot open the record of imported replies " + im.record_path + ": " +
                         describe(loaded));
        return "Cannot Write The Record Of Imported Replies";
    }
    return {};
}

// Everything the packet changes, within the begun change: every reply not imported before with
// its record, the control replies and TODOOR.EXT, the packet's own record, corvidex.usr and the
// caller's USER.LST counts; then the commit.
HostResult make_changes(Import& im, Change& c) {
    DoorState& s = im.s;
    // A packet imported whole before: its offline configuration is not carried out again (a
    // RESET would offer the same messages once more).
    im.packet_known = c.record.contains_packet(im.packet);
    const ControlContext where{im.cache.subs, c.tx};
    for (Entry& e : im.entries) {
        HostResult r;
        if (e.kind == Entry::Kind::shown) continue;
        if (e.kind == Entry::Kind::control) {
            if (im.packet_known) continue;
            e.done = true;
            r = apply_control_reply(s, where, e.header, e.command, im.changes, e.control);
        } else if (c.record.contains(e.fingerprint)) {
            ++im.skipped;
            continue;
        } else {
            e.done = true;
            if (decide_reply(im, e)) r = make_reply(im, c, e);
        }
        if (!r.ok()) return r;
    }
    if (!im.packet_known) {
        for (std::size_t i = 0; i < im.todoor_commands.size(); ++i) {
            const TodoorCommand& t = im.todoor_commands[i];
            const HostResult r = apply_control(s, where, t.conference, t.command, t.argument,
                                               im.changes, im.todoor_lines[i]);
            if (!r.ok()) return r;
        }
        if (im.whole_file) {
            const HostResult r = c.record.append(c.tx, im.packet, fingerprint_layout::KIND_PACKET,
                                                 door_clock::wall_now());
            if (!r.ok()) return r;
        }
    }
    if (im.changes.door_user) {
        const HostResult r = save_door_user(s, c.tx);
        if (!r.ok()) return r;
    }
    s.pending_user.messages_posted =
        static_cast<uint16_t>(s.pending_user.messages_posted + im.imported);
    if ((im.imported > 0 || im.changes.pointers) && !s.no_write) {
        const HostResult r = write_back_caller(s, c.tx, im.user_number, im.written);
        if (!r.ok()) return r;
    }
    return c.tx.commit();
}

// One change for the whole packet: its replies, their records, the offline configuration, the
// packet's own record and the caller's counts go in together or not at all, and nothing is shown
// until it is over, so no lock is held while the caller's line is written. Empty when it was
// made; else what stopped it, with the change rolled back and the run's state put back.
std::string change_host_files(Import& im) {
    const RunState before(im.s);
    im.written = im.s.host_user;
    Change c(im.ctx);
    std::string failure = begin_change(im, c);
    if (failure.empty()) {
        const HostResult r = make_changes(im, c);
        if (!r.ok()) failure = describe(r);
    }
    if (!failure.empty()) {
        c.tx.rollback();
        before.restore(im.s);
    }
    return failure;
}

// The change is over: every line in the order of the packet, then TODOOR.EXT's and the count of
// replies passed over as imported before.
void show_replies(const Import& im) {
    for (const Entry& e : im.entries) {
        switch (e.kind) {
            case Entry::Kind::shown:
                show_line(e.line);
                if (e.blank_after) send_line("");
                continue;
            case Entry::Kind::control:
                if (!e.done) continue;
                show_control(e.control);
                break;
            case Entry::Kind::post:
                if (!e.done) continue;
                show_post(e.post);
                break;
            case Entry::Kind::mail:
                if (!e.done) continue;
                show_mail(e.mail);
                break;
        }
        send_line("");
    }
    if (!im.any_reply) {
        send_ansi(ansi::CYAN);
        send_line("The Reply Packet Holds No Replies: Nothing To Import.");
        send_ansi(ansi::RESET);
    }
    if (!im.packet_known) {
        for (const std::vector<ControlLine>& lines : im.todoor_lines) {
            show_control(lines);
            send_line("");
        }
    }
    if (im.skipped > 0) {
        send_line("");
        send_ansi(ansi::BLUE);
        send_text(std::to_string(im.skipped));
        send_ansi(ansi::RED);
        send_line(" Message(s) Skipped As Already Imported.");
        send_ansi(ansi::RESET);
        event_log::write(std::to_string(im.skipped) + " replies skipped as already imported");
    }
}

// In a NOWRITE trial run the change wrote nothing: the door's own file still keeps the caller's
// area changes.
void save_trial_area_changes(const Import& im) {
    if (im.s.no_write && im.changes.door_user && save_door_user(im.s) != 0) {
        send_ansi(ansi::RED);
        send_line("Your Area Changes Could Not Be Saved.");
        send_ansi(ansi::RESET);
    }
}

void show_imported(const Import& im) {
    event_log::write("replies imported: " + std::to_string(im.imported));
    if (im.imported > 0) {
        send_line("");
        send_ansi(ansi::BLUE);
        send_text(std::to_string(im.imported) + " New");
        send_ansi(ansi::RED);
        send_line(" Message(s) Imported....Thanks For Using Corvidex.");
        send_ansi(ansi::RESET);
    }
}

// The run's own copy of the caller's record, as the change left it in USER.LST. Pointers moved
// by RESET reach USER.LST the same way, even when nothing was imported.
void save_caller(Import& im) {
    if (im.imported == 0 && !im.changes.pointers) return;
    if (im.s.no_write)
        save_user_and_pointers(im.s, im.user_number);
    else
        caller_saved(im.s, im.user_number, im.written);
    if (im.imported > 0) door_clock::pause_s(4);
}

}  // namespace

void reply_import(DoorState& s, int user_number, const std::string& start_dir,
                  const std::string& speed_text) {
    const std::string system_name = s.host_config.system_name();
    std::string packet_name = reply_packet_name(system_name);
    if (!show_upload_screen(s, s.door_user.protocol(), packet_name, speed_text)) return;
    if (!unpack_reply_packet(s, packet_name, start_dir)) return;
    ReplyFile file;
    if (!open_reply_messages(s, reply_message_name(system_name), file)) return;
    import_reply_messages(s, file, user_number, start_dir);
    clean_work_dir(s);
    if (s.logoff_after) end_door(s);
}

void import_reply_messages(DoorState& s, ReplyFile& file, int user_number,
                           const std::string& start_dir) {
    Import im(s, user_number);
    set_up(im, file, start_dir);
    PacketReader packet_file(file);
    QwkHeader first;
    packet_file.read(first.bytes.data(), first.bytes.size());  // the packet's own first block
    if (!packet_is_for_this_bbs(s, first)) {
        file.close();
        return;
    }
    read_packet(im, packet_file);
    const std::string failure = change_host_files(im);
    if (!failure.empty()) {
        show_send_again(failure);
        door_clock::pause_s(4);
        file.close();
        return;
    }
    show_replies(im);
    save_trial_area_changes(im);
    show_imported(im);
    file.close();
    save_caller(im);
}
