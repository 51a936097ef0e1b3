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
    const ReplyTextParts parts = reply_text_parts(s, user_number);

    // The start directory once, for the files named relative to it: every host file of the import
    // is then opened by the whole path its context holds, with no directory change per reply.
    DoorConfig config;
    read_door_config(config, door_bbs_dir(s));
    const HostContext ctx = door_host_context(s);
    PostCache cache;
    read_subs(ctx, cache.subs);
    cache.subs_loaded = true;
    const std::string record_path = fingerprint_path(start_dir, user_number);
    if (!s.no_write) {
        const std::string dir = record_path.substr(0, record_path.rfind('\\'));
        // A directory that cannot be made shows as the record failing to open.
        if (!dos::dir_exists(dir)) (void)dos::make_dir(dir);
    }
    const std::string todoor = config.qwke ? read_todoor_file(door_work_dir(s)) : std::string();
    const Fingerprint packet = packet_fingerprint(file, todoor);

    QwkHeader header;
    PacketReader packet_file(file);
    packet_file.read(header.bytes.data(), header.bytes.size());  // the packet's own first block
    if (!packet_is_for_this_bbs(s, header)) {
        file.close();
        return;
    }

    // First the packet is read whole, with no lock held: what each record is.
    std::vector<Entry> entries;
    bool whole_file = true;
    int damaged_in_a_row = 0;
    bool any_reply = false;
    std::string body;
    const auto shown = [&](const char* why, bool blank_after) {
        event_log::write(std::string("reply") + why);
        Entry e;
        e.line = why;
        e.blank_after = blank_after;
        entries.push_back(std::move(e));
    };
    for (;;) {
        if (packet_file.read(header.bytes.data(), header.bytes.size()) !=
            static_cast<long>(header.bytes.size()))
            break;
        any_reply = true;
        const long blocks = header.block_count();
        if (blocks < 1) {
            // Nothing says where this reply's body ends: take the next record as a header. A run
            // of them is told once.
            if (++damaged_in_a_row == 1) shown(" SKIPPED...Damaged Reply Header.", false);
            if (damaged_in_a_row == MAX_DAMAGED_IN_A_ROW) {
                shown(" SKIPPED...Too Many Damaged Reply Headers, Import Ended.", false);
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
            shown(" SKIPPED...Reply Cut Off, Import Ended.", false);
            whole_file = false;
            break;
        }
        // The line-end conversion only lengthens a text, so a body already too long is passed over
        // unread.
        if (body_bytes + static_cast<int64_t>(parts.fixed_length()) >=
            static_cast<int64_t>(MAX_REPLY_TEXT)) {
            packet_file.skip(body_bytes);
            shown(" SKIPPED...Message Too Long.", true);
            continue;
        }
        body.resize(static_cast<std::size_t>(body_bytes));
        if (packet_file.read(body.data(), body.size()) != static_cast<long>(body.size())) break;

        Entry e;
        e.header = header;
        e.command = control_command(header);
        if (e.command != ControlCommand::NONE) {
            e.kind = Entry::Kind::control;
            entries.push_back(std::move(e));
            continue;
        }
        e.fingerprint = reply_fingerprint(header, body);
        // QWKE: the whole subject and addressee from the top of the body, not stored in the text.
        QwkeLines qwke;
        if (config.qwke) qwke = read_qwke_lines(body);
        if (!qwke.to.empty()) e.header.set_field(qwk::TO, qwk::TO_LEN, qwke.to);
        const std::string_view own_body = std::string_view(body).substr(qwke.body_start);
        e.text = build_reply_text(parts, header, own_body, door_clock::wall_now(), qwke.to);
        if (e.text.size() >= MAX_REPLY_TEXT) {
            shown(" SKIPPED...Message Too Long.", true);
            continue;
        }
        e.title = qwke.subject;
        e.kind = is_private_status(header.status()) ? Entry::Kind::mail : Entry::Kind::post;
        entries.push_back(std::move(e));
    }
    const std::vector<TodoorCommand> todoor_commands = parse_todoor(todoor);
    std::vector<std::vector<ControlLine>> todoor_lines(todoor_commands.size());

    // Then one change for the whole packet: its replies, their records, the offline
    // configuration, the packet's own record and the caller's counts go in together or not at
    // all, and nothing is shown until it is over, so no lock is held while the caller's line is
    // written.
    const RunState before(s);
    ControlChanges changes;
    int imported = 0;
    int skipped = 0;
    bool packet_known = false;
    HostUser written = s.host_user;
    NetLists lists;
    HostTransaction tx(ctx);
    std::string failure;  // what stopped the change: the caller is told to send the packet again
    HostResult r = tx.begin();
    ReplyRecord record;
    if (r.ok()) {
        // Read under the lock: a node importing for the same caller meanwhile is seen.
        const HostResult loaded =
            record.load(tx, record_path, user_number, config.keep_days, door_clock::wall_now());
        if (!loaded.ok()) {
            event_log::write("cannot open the record of imported replies " + record_path + ": " +
                             describe(loaded));
            failure = "Cannot Write The Record Of Imported Replies";
        }
    } else {
        failure = describe(r);
    }
    if (failure.empty()) {
        // A packet imported whole before: its offline configuration is not carried out again (a
        // RESET would offer the same messages once more).
        packet_known = record.contains_packet(packet);
        const ControlContext where{cache.subs, tx};
        for (Entry& e : entries) {
            if (e.kind == Entry::Kind::shown) continue;
            if (e.kind == Entry::Kind::control) {
                if (packet_known) continue;
                e.done = true;
                r = apply_control_reply(s, where, e.header, e.command, changes, e.control);
                if (!r.ok()) break;
                continue;
            }
            if (record.contains(e.fingerprint)) {
                ++skipped;
                continue;
            }
            e.done = true;
            bool stored = false;
            if (e.kind == Entry::Kind::mail) {
                if (decide_mail(s, e.header, e.text, user_number, e.title, e.mail)) {
                    r = make_mail(s, tx, e.text, user_number, e.mail);
                    stored = e.mail.outcome == MailReply::Outcome::stored ||
                             e.mail.outcome == MailReply::Outcome::silent;
                }
            } else if (decide_post(s, e.header, &cache, e.title, e.post)) {
                r = make_post(s, tx, e.text, user_number, e.post, &lists);
                stored = e.post.outcome == PostReply::Outcome::stored;
            }
            // The reply's record goes in with the reply, in the same change.
            if (r.ok() && stored) {
                ++imported;
                r = record.append(tx, e.fingerprint, fingerprint_layout::KIND_REPLY,
                                  door_clock::wall_now());
            }
            if (!r.ok()) break;
        }
        for (std::size_t i = 0; r.ok() && !packet_known && i < todoor_commands.size(); ++i) {
            const TodoorCommand& c = todoor_commands[i];
            r = apply_control(s, where, c.conference, c.command, c.argument, changes,
                              todoor_lines[i]);
        }
        if (r.ok() && whole_file && !packet_known)
            r = record.append(tx, packet, fingerprint_layout::KIND_PACKET, door_clock::wall_now());
        if (r.ok() && changes.door_user) r = save_door_user(s, tx);
        s.pending_user.messages_posted =
            static_cast<uint16_t>(s.pending_user.messages_posted + imported);
        if (r.ok() && (imported > 0 || changes.pointers) && !s.no_write)
            r = write_back_caller(s, tx, user_number, written);
        if (r.ok()) r = tx.commit();
        if (!r.ok()) failure = describe(r);
    }
    if (!failure.empty()) {
        tx.rollback();
        before.restore(s);
        show_send_again(failure);
        door_clock::pause_s(4);
        file.close();
        return;
    }

    // The change is over: every line in the order of the packet.
    for (const Entry& e : entries) {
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
    if (!any_reply) {
        send_ansi(ansi::CYAN);
        send_line("The Reply Packet Holds No Replies: Nothing To Import.");
        send_ansi(ansi::RESET);
    }
    if (!packet_known) {
        for (const std::vector<ControlLine>& lines : todoor_lines) {
            show_control(lines);
            send_line("");
        }
    }
    if (skipped > 0) {
        send_line("");
        send_ansi(ansi::BLUE);
        send_text(std::to_string(skipped));
        send_ansi(ansi::RED);
        send_line(" Message(s) Skipped As Already Imported.");
        send_ansi(ansi::RESET);
        event_log::write(std::to_string(skipped) + " replies skipped as already imported");
    }
    // In a NOWRITE trial run the change above wrote nothing: the door's own file still keeps
    // the caller's area changes.
    if (s.no_write && changes.door_user && save_door_user(s) != 0) {
        send_ansi(ansi::RED);
        send_line("Your Area Changes Could Not Be Saved.");
        send_ansi(ansi::RESET);
    }
    event_log::write("replies imported: " + std::to_string(imported));
    if (imported > 0) {
        send_line("");
        send_ansi(ansi::BLUE);
        send_text(std::to_string(imported) + " New");
        send_ansi(ansi::RED);
        send_line(" Message(s) Imported....Thanks For Using Corvidex.");
        send_ansi(ansi::RESET);
    }
    file.close();
    if (imported > 0 || changes.pointers) {
        // Pointers moved by RESET reach USER.LST the same way, even when nothing was imported.
        if (s.no_write)
            save_user_and_pointers(s, user_number);
        else
            caller_saved(s, user_number, written);
        if (imported > 0) door_clock::pause_s(4);
    }
}
