// The scan of a packet build: which mails and posts go into the packet, in which order, the
// message limit, the caller's interrupt, and the counts table on the caller's screen.
#include "download/scan.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "core/door_host.h"
#include "host/edition.h"
#include "config/door_config.h"
#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_state.h"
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
    send_text(1, box::BOTTOM_LEFT + std::string(box::TITLE_WIDTH, box::HORIZONTAL) + box::BOTTOM_RIGHT);
}

// A sub whose texts are files of their own needs no block store to be read.
bool keeps_one_file_texts(const SubBoard& sub) {
    return sub.storage_type() == text_store::STORAGE_FILE ||
           sub.storage_type() == text_store::STORAGE_FILE_IN_DIR;
}

}  // namespace

void pack_personal_mail(PacketBuild& build, int user_number) {
    send_ansi(ansi::RED);
    std::vector<MailHeader> mail;
    door.packed_mail.clear();
    if (read_personal_mail(user_number, mail) < 0) return;
    for (std::size_t i = 0; i < mail.size(); ++i) {
        ++build.mail_count;
        const int64_t at = build.messages.position();
        if (write_mail_record(build.messages, mail[static_cast<std::size_t>(i)], build.mail_count)) {
            build.index.add_mail_entry(at);
            ++build.mails_packed;
            door.packed_mail.push_back(mail[static_cast<std::size_t>(i)]);
        }
    }
}

void scan_sub(PacketBuild& build, int s, const SubBoard& sub, TextStore& store, bool texts_readable,
              const PostIndex& posts) {
    send_row_start(s + 1, is_network_sub(sub), sub.name());
    const int n = posts.count;
    const int t = build.sub_total;
    const int max = door.max_messages;
    int fresh = 0;
    int last = n;
    if (texts_readable) {
        int to_read = 0;
        for (int k = 1; k <= n; ++k) to_read += is_new_post(posts.records[static_cast<std::size_t>(k)], s);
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
        if (!is_new_post(post, s)) continue;
        ++fresh;
        const int64_t at = build.messages.position();
        write_post_record(build.messages, store, s, k, posts);
        build.index.add_index_entry(s, at);
    }
    send_count(std::to_string(n));
    send_count(std::to_string(n - fresh));
    send_count(std::to_string(fresh));
    send_ansi(ansi::CYAN);
    send_text(1, "Message(s)");
    send_ansi(ansi::RESET);
    if (fresh > 0 && last >= 1) {
        set_qscan_pointer(door.pending_user, s, posts.records[static_cast<std::size_t>(last)].qscan_number());
        build.sub_total = static_cast<int16_t>(t + fresh);
    }
}

int scan_packet(PacketBuild& build, int user_number, const std::string& start_dir,
                const ScanHook& after_sub) {
    change_dir(start_dir);
    const std::string work_dir = door.host_config.temp_dir();
    if (!build.messages.create(work_dir + "messages.dat")) return -1;
    DoorConfig config;
    read_door_config(config);  // a missing file leaves QWKE on
    build.messages.qwke = config.qwke;
    write_messages_header(build.messages);

    std::vector<SubBoard> subs;
    const int n = read_subs(subs);

    clear_screen();
    send_heading();

    send_row_start(0, false, "PERSONAL E-MAIL");
    send_count("");
    send_count("");
    door.packed_mail.clear();
    if (door.user.mail_waiting != 0) pack_personal_mail(build, user_number);
    send_ansi(ansi::MAGENTA);
    send_text(0, format(" %3d ", build.mail_count));
    send_ansi(ansi::CYAN);
    send_text(1, "Message(s)");

    // One buffer for every sub's index, taken once for the whole scan, and the host directories
    // resolved once for it rather than for every file it opens.
    PostIndex posts;
    const HostContext host = door_host_context();
    for (int s = 0; s < n; ++s) {
        if (check_abort_key(start_dir)) build.interrupted = true;
        if (build.interrupted || build.limit_reached) continue;
        const SubBoard& sub = subs[static_cast<std::size_t>(s)];
        if (!may_scan_sub(sub) || door.door_user.qscan(s) != 1) continue;

        TextStore store;
        const bool store_open = store.open(host, sub.file_name());
        if (read_post_index(host, sub, posts) < 0) {
            send_row_start(s + 1, is_network_sub(sub), sub.name());
            send_ansi(ansi::RED);
            send_text(1, format("%-20s", std::string(" No Messages Found.")));
        } else {
            scan_sub(build, s, sub, store, store_open || keeps_one_file_texts(sub), posts);
            if (door.max_messages != 0 && build.sub_total >= door.max_messages) build.limit_reached = true;
        }
        store.close();
        if (after_sub) after_sub(s);
    }
    if (!build.interrupted && build.index.write_files(work_dir) < 0) build.write_failed = true;
    return 0;
}

void take_back_pointers() {
    door.pending_user.qscan_ptr = door.user.qscan_ptr;
#if CORVIDEX_EDITION == 64
    door.pending_user.qscan_ptr_hi = door.user.qscan_ptr_hi;
#endif
}
