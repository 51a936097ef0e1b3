// The scan of a packet build: which mails and posts go into the packet, in which order, the
// message limit, the caller's interrupt, and the counts table on the caller's screen.
#include "download/scan.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "config/door_config.h"
#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "host/edition.h"
#include "host/email.h"
#include "host/host_user.h"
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
    send_text(0, format("%-2d)", number));
    send_ansi(ansi::CYAN);
    send_text(0, network ? " <NET> " : " LOCAL ");
    send_ansi(ansi::BLUE);
    send_text(0, format("%-41s:", upper(title)));
}

void send_count(const std::string& count) {
    send_ansi(ansi::MAGENTA);
    send_text(0, format(" %3s ", count));
}

void send_heading() {
    send_ansi(ansi::WHITE);
    send_text(1, box::TOP_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::TOP_RIGHT);
    send_text(0, std::string(1, box::VERTICAL));
    send_ansi(ansi::BLUE);
    send_text(0, " Message Base Title                               Total Read  New           ");
    send_ansi(ansi::WHITE);
    send_text(1, std::string(1, box::VERTICAL));
    send_text(
        1, box::BOTTOM_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::BOTTOM_RIGHT);
}

// A sub whose texts are files of their own needs no block store to be read.
bool keeps_one_file_texts(const SubBoard& sub) {
    return sub.storage_type() == text_store::STORAGE_FILE ||
           sub.storage_type() == text_store::STORAGE_FILE_IN_DIR;
}

}  // namespace

void pack_personal_mail(DoorState& s, PacketBuild& build, int user_number) {
    send_ansi(ansi::RED);
    std::vector<MailHeader> mail;
    s.packed_mail.clear();
    if (read_personal_mail(s, user_number, mail) < 0) return;
    // The store is opened once for all the mails, not once a mail.
    TextStore store;
    (void)store.open(door_read_context(s), EMAIL_STORE);
    store.hold_for(static_cast<int>(mail.size()));
    for (std::size_t i = 0; i < mail.size(); ++i) {
        ++build.mail_count;
        const int64_t at = build.messages.position();
        if (write_mail_record(s, build.messages, store, mail[static_cast<std::size_t>(i)],
                              build.mail_count)) {
            build.index.add_mail_entry(at);
            ++build.mails_packed;
            s.packed_mail.push_back(mail[static_cast<std::size_t>(i)]);
        }
    }
}

void scan_sub(DoorState& s, PacketBuild& build, int sub_index, const SubBoard& sub,
              TextStore& store, bool texts_readable, const PostIndex& posts) {
    send_row_start(sub_index + 1, is_network_sub(s, sub), sub.name());
    const int n = posts.count;
    const int t = build.sub_total;
    const int max = s.max_messages;
    int fresh = 0;
    int last = n;
    if (texts_readable) {
        int to_read = 0;
        for (int k = 1; k <= n; ++k)
            to_read += is_new_post(s.user, posts.records[static_cast<std::size_t>(k)], sub_index);
        store.hold_for(to_read);
    }
    for (int k = 1; texts_readable && k <= n; ++k) {
        if (build.limit_reached) continue;
        if (max != 0 && t + fresh >= max) {
            build.limit_reached = true;
            last = k - 1;
            continue;
        }
        const PostHeader& post = posts.records[static_cast<std::size_t>(k)];
        if (!is_new_post(s.user, post, sub_index)) continue;
        ++fresh;
        const int64_t at = build.messages.position();
        write_post_record(s, build.messages, store, sub_index, k, posts);
        build.index.add_index_entry(sub_index, at);
    }
    send_count(std::to_string(n));
    send_count(std::to_string(n - fresh));
    send_count(std::to_string(fresh));
    send_ansi(ansi::CYAN);
    send_text(1, "Message(s)");
    send_ansi(ansi::RESET);
    if (fresh > 0 && last >= 1) {
        set_qscan_pointer(s.pending_user, sub_index,
                          posts.records[static_cast<std::size_t>(last)].qscan_number());
        build.sub_total = static_cast<int16_t>(t + fresh);
    }
}

int scan_packet(DoorState& s, PacketBuild& build, int user_number, const std::string& start_dir,
                const ScanHook& after_sub) {
    change_dir(start_dir);
    const std::string work_dir = s.host_config.temp_dir();
    if (!build.messages.create(work_dir + "messages.dat")) return -1;
    DoorConfig config;
    read_door_config(config);  // a missing file leaves QWKE on
    build.messages.qwke = config.qwke;
    write_messages_header(build.messages);

    std::vector<SubBoard> subs;
    const int n = read_subs(s, subs);

    clear_screen();
    send_heading();

    send_row_start(0, false, "PERSONAL E-MAIL");
    send_count("");
    send_count("");
    s.packed_mail.clear();
    if (s.user.mail_waiting != 0) pack_personal_mail(s, build, user_number);
    send_ansi(ansi::MAGENTA);
    send_text(0, format(" %3d ", build.mail_count));
    send_ansi(ansi::CYAN);
    send_text(1, "Message(s)");

    // One buffer for every sub's index, taken once for the whole scan, and the host directories
    // resolved once for it rather than for every file it opens.
    PostIndex posts;
    const HostContext host = door_host_context(s);
    for (int sub_index = 0; sub_index < n; ++sub_index) {
        if (check_abort_key(start_dir)) build.interrupted = true;
        if (build.interrupted || build.limit_reached) continue;
        const SubBoard& sub = subs[static_cast<std::size_t>(sub_index)];
        if (!may_scan_sub(s, sub) || s.door_user.qscan(sub_index) != 1) continue;

        TextStore store;
        const bool store_open = store.open(host, sub.file_name());
        if (read_post_index(host, sub, posts) < 0) {
            send_row_start(sub_index + 1, is_network_sub(s, sub), sub.name());
            send_ansi(ansi::RED);
            send_text(1, format("%-20s", std::string(" No Messages Found.")));
        } else {
            scan_sub(s, build, sub_index, sub, store, store_open || keeps_one_file_texts(sub),
                     posts);
            if (s.max_messages != 0 && build.sub_total >= s.max_messages)
                build.limit_reached = true;
        }
        store.close();
        if (after_sub) after_sub(sub_index);
    }
    if (!build.interrupted && build.index.write_files(work_dir) < 0) build.write_failed = true;
    return 0;
}

void take_back_pointers(DoorState& s) {
    s.pending_user.qscan_ptr = s.user.qscan_ptr;
#if CORVIDEX_EDITION == 64
    s.pending_user.qscan_ptr_hi = s.user.qscan_ptr_hi;
#endif
}
