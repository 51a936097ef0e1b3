// SPDX-License-Identifier: Apache-2.0
// The scan of a packet build: which mails and posts go into the packet, in which order, the
// message limit, the caller's interrupt, and the counts table on the caller's screen.
#include "download/scan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "config/door_config.h"
#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/email.h"
#include "host/host_files.h"
#include "host/host_user.h"
#include "platform/event_log.h"
#include "platform/text.h"

namespace {

std::string format(const char* fmt, const std::string& value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, value.c_str());
    return buf;
}

std::string format(const char* fmt, int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// Number, kind and title: the start of every row.
void send_row_start(int number, bool network, const std::string& title) {
    send_ansi(ansi::BLUE);
    send_text(format("%-2d)", number));
    send_ansi(ansi::CYAN);
    send_text(network ? " <NET> " : " LOCAL ");
    send_ansi(ansi::BLUE);
    send_text(format("%-41s:", upper(title)));
}

void send_count(const std::string& count) {
    send_ansi(ansi::MAGENTA);
    send_text(format(" %3s ", count));
}

void send_heading() {
    send_ansi(ansi::WHITE);
    send_line(box::TOP_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::TOP_RIGHT);
    send_text(std::string(1, box::VERTICAL));
    send_ansi(ansi::BLUE);
    send_text(" Message Base Title                               Total Read  New           ");
    send_ansi(ansi::WHITE);
    send_line(std::string(1, box::VERTICAL));
    send_line(box::BOTTOM_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) +
              box::BOTTOM_RIGHT);
}

// A sub whose texts are files of their own needs no block store to be read.
bool keeps_one_file_texts(const SubBoard& sub) {
    return sub.storage_type() == text_store::STORAGE_FILE ||
           sub.storage_type() == text_store::STORAGE_FILE_IN_DIR;
}

// A row's end when the sub could not be read under a reader's view of the host's files.
void send_not_scanned(const HostResult& r) {
    send_ansi(ansi::RED);
    send_line(" " + describe(r) + " - Not Scanned.");
    send_ansi(ansi::RESET);
}

// Told after a row whose sub (or e-mail) had texts left out, so the caller knows why they are
// missing; the log names each one.
void send_damaged(int count) {
    send_ansi(ansi::RED);
    send_line("    " + std::to_string(count) +
              " Message(s) With A Damaged Text Left Out; The Sysop Has Been Told.");
    send_ansi(ansi::RESET);
}

void send_sub_row(const DoorState& s, int sub_index, const SubBoard& sub, int posts,
                  const SubPass& pass) {
    send_row_start(sub_index + 1, is_network_sub(s, sub), sub.name());
    send_count(std::to_string(posts));
    send_count(std::to_string(posts - pass.fresh));
    send_count(std::to_string(pass.packed));
    send_ansi(ansi::CYAN);
    send_line("Message(s)");
    send_ansi(ansi::RESET);
    if (pass.damaged > 0) send_damaged(pass.damaged);
}

// The pointer the pass lets the sub's pending pointer move to: the post the limit left it at,
// but never past a post that was left out, so that post is offered again next time.
uint32_t moved_pointer(const UserFields& user, int sub_index, const PostIndex& posts,
                       const SubPass& pass) {
    uint32_t to = posts.records[static_cast<std::size_t>(pass.last)].qscan_number();
    if (pass.first_damaged > 0) {
        const uint32_t held =
            posts.records[static_cast<std::size_t>(pass.first_damaged)].qscan_number() - 1;
        to = std::min(to, held);
    }
    return std::max(to, qscan_pointer(user, sub_index));
}

}  // namespace

HostResult pack_personal_mail(DoorState& s, PacketBuild& build, int user_number) {
    // The headers are held once, in the list the commit takes: the mails not packed drop out.
    std::vector<MailHeader>& mail = s.packed_mail;
    mail.clear();
    HostReadLock view;
    HostResult r = view.take(door_host_context(s));
    if (!r.ok()) return r;
    const HostContext ctx = door_read_context(s);
    // A host program that adds mail locks EMAIL.DAT for its change, as the door's writers do.
    r = view.lock_file(email_dat_path(ctx));
    if (!r.ok()) return r;
    if (read_personal_mail(s, user_number, mail) < 0) {
        mail.clear();
        return {};
    }
    // The store is opened once for all the mails, not once a mail.
    TextStore store;
    (void)store.open(ctx, EMAIL_STORE);
    store.hold_for(static_cast<int>(std::min<std::size_t>(mail.size(), INT32_MAX)));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mail.size(); ++i) {
        const int64_t at = build.messages.position();
        TextDamage damage;
        if (write_mail_record(s, build.messages, store, mail[i], build.mail_count + 1, &damage)) {
            ++build.mail_count;
            build.index.add_mail_entry(at);
            ++build.mails_packed;
            mail[kept++] = mail[i];
        } else if (damage) {
            ++build.damaged;
            event_log::write("packet scan: e-mail \"" + mail[i].title() + "\" from #" +
                             std::to_string(mail[i].from_user()) + "@" +
                             std::to_string(mail[i].from_sys()) + " left out: " + describe(damage));
        } else {
            ++build.mail_count;  // a mail whose text is lost is still counted
        }
    }
    mail.resize(kept);
    return {};
}

SubPass scan_sub(DoorState& s, PacketBuild& build, int sub_index, const SubBoard& sub,
                 TextStore& store, bool texts_readable, const PostIndex& posts) {
    SubPass pass;
    const int n = posts.count;
    const int t = build.sub_total;
    const int max = s.max_messages;
    pass.last = n;
    if (texts_readable) {
        int to_read = 0;
        for (int k = 1; k <= n; ++k)
            to_read += is_new_post(s.user, posts.records[static_cast<std::size_t>(k)], sub_index);
        store.hold_for(to_read);
    }
    for (int k = 1; texts_readable && k <= n; ++k) {
        if (build.limit_reached) continue;
        if (max != 0 && t + pass.packed >= max) {
            build.limit_reached = true;
            pass.last = k - 1;
            continue;
        }
        const PostHeader& post = posts.records[static_cast<std::size_t>(k)];
        if (!is_new_post(s.user, post, sub_index)) continue;
        ++pass.fresh;
        const int64_t at = build.messages.position();
        TextDamage damage;
        if (write_post_record(s, build.messages, store, sub_index, k, posts, &damage) == 0) {
            ++pass.damaged;
            if (pass.first_damaged == 0) pass.first_damaged = k;
            event_log::write("packet scan: sub " + upper(sub.name()) + " (" + sub.file_name() +
                             "), post " + std::to_string(post.qscan_number()) +
                             " left out: " + describe(damage));
            continue;
        }
        ++pass.packed;
        build.index.add_index_entry(sub_index, at);
    }
    if (!texts_readable) pass.fresh = 0;
    build.sub_total = t + pass.packed;
    build.damaged += pass.damaged;
    return pass;
}

int scan_packet(DoorState& s, PacketBuild& build, int user_number, const ScanHook& after_sub) {
    const std::string work_dir = door_work_dir(s);
    if (!build.messages.create(work_dir + "messages.dat")) return -1;
    DoorConfig config;
    read_door_config(config, door_bbs_dir(s));  // a missing file leaves QWKE on
    build.messages.qwke = config.qwke;
    write_messages_header(build.messages);

    std::vector<SubBoard> subs;
    const int n = read_subs(s, subs);

    clear_screen();
    send_heading();

    // Packed first, the row drawn after: nothing is sent while the host's files are held.
    s.packed_mail.clear();
    HostResult mail_read;
    const int damaged_before_mail = build.damaged;
    if (s.user.mail_waiting != 0) mail_read = pack_personal_mail(s, build, user_number);
    send_row_start(0, false, "PERSONAL E-MAIL");
    send_count("");
    send_count("");
    if (s.user.mail_waiting != 0) send_ansi(ansi::RED);
    send_ansi(ansi::MAGENTA);
    send_text(format(" %3d ", build.mail_count));
    send_ansi(ansi::CYAN);
    send_line("Message(s)");
    if (!mail_read.ok()) {
        event_log::write("packet scan: e-mail not scanned: " + describe(mail_read));
        send_not_scanned(mail_read);
    }
    if (build.damaged > damaged_before_mail) send_damaged(build.damaged - damaged_before_mail);

    // One buffer for every sub's index, taken once for the whole scan, and the host directories
    // resolved once for it rather than for every file it opens.
    PostIndex posts;
    const HostContext host = door_host_context(s);
    for (int sub_index = 0; sub_index < n; ++sub_index) {
        if (check_abort_key()) build.interrupted = true;
        if (build.interrupted || build.limit_reached) continue;
        const SubBoard& sub = subs[static_cast<std::size_t>(sub_index)];
        if (!may_scan_sub(s, sub) || s.door_user.qscan(sub_index) != 1) continue;

        // The index before the block table, both under one view with no change half made, so
        // every block a post names is still the post's own; the view ends before the row.
        SubPass pass;
        bool indexed = false;
        HostResult r;
        {
            HostReadLock view;
            r = view.take(host);
            if (r.ok()) indexed = read_post_index(host, sub, posts) >= 0;
            if (indexed) {
                TextStore store;
                const bool store_open = store.open(host, sub.file_name());
                pass = scan_sub(s, build, sub_index, sub, store,
                                store_open || keeps_one_file_texts(sub), posts);
            }
        }
        if (!r.ok()) {
            event_log::write("packet scan: sub " + upper(sub.name()) + " (" + sub.file_name() +
                             ") not scanned: " + describe(r));
            send_row_start(sub_index + 1, is_network_sub(s, sub), sub.name());
            send_not_scanned(r);
        } else if (!indexed) {
            send_row_start(sub_index + 1, is_network_sub(s, sub), sub.name());
            send_ansi(ansi::RED);
            send_line(format("%-20s", std::string(" No Messages Found.")));
        } else {
            send_sub_row(s, sub_index, sub, posts.count, pass);
            if (pass.packed > 0 && pass.last >= 1)
                set_qscan_pointer(s.pending_user, sub_index,
                                  moved_pointer(s.user, sub_index, posts, pass));
            if (s.max_messages != 0 && build.sub_total >= s.max_messages)
                build.limit_reached = true;
        }
        if (after_sub) after_sub(sub_index);
    }
    if (!build.interrupted && build.index.write_files(work_dir) < 0) build.write_failed = true;
    return 0;
}

void take_back_pointers(DoorState& s) {
    copy_qscan_pointers(s.pending_user, s.user);
}
