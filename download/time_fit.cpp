// SPDX-License-Identifier: Apache-2.0
// Fitting a download into the caller's time left: pack, measure, and build again with fewer
// messages until the packet goes through in time.
#include "download/time_fit.h"

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/time_left.h"
#include "download/build_packet.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "platform/text.h"

// Multiplies before truncating, so a fraction of a byte is lost only at the end: 60 seconds at
// "28800" is 60 * 2880 characters less a tenth, about 155,520 bytes.
int64_t transfer_budget_bytes(double seconds, const std::string& speed_text) {
    const LeadingDigits bps = leading_digits(speed_text, 100000000);
    // An unknown speed wins over spent time: with no speed the answer is -1 even when no seconds
    // are left, and packet_fits_time_left then lets the packet go.
    if (bps.value == 0 || bps.over || seconds <= 0) return bps.value == 0 ? -1 : 0;
    const double bytes = seconds * static_cast<double>(bps.value) / 10.0 * 0.9;
    return static_cast<int64_t>(bytes);
}

// Estimates how many posts to keep by one of two reckonings, depending on whether a larger attempt
// came before. The limit covers posts only, as scan_sub counts no mails against it.
int fitted_post_limit(int posts, int mail, int64_t bytes, int64_t budget, int before_posts,
                      int64_t before_bytes) {
    if (posts <= 1 || bytes <= 0 || budget <= 0) return 0;
    int64_t keep = 0;
    // Both differences must be above zero: that keeps the divisor positive and per_post at least
    // 1. On the first attempt the earlier figures are 0, so the other branch runs.
    if (before_posts > posts && before_bytes > bytes) {
        // Bytes per post from the two sizes; what the posts leave is the fixed part.
        const int64_t per_post =
            (before_bytes - bytes + (before_posts - posts) - 1) / (before_posts - posts);
        // The excess is rounded up to whole posts. With 100 posts in 50,000 bytes, then 60 in
        // 34,000, a post is 400 bytes; for a budget of 20,000 the excess of 14,000 costs 35 posts
        // and 25 stay.
        keep = posts - (bytes - budget + per_post - 1) / per_post;
    } else {
        // 80 posts and 20 mails in 50,000 bytes with a budget of 30,000 give 60 messages; the
        // mails stay, so 40 posts are left.
        keep = (posts + mail) * budget / bytes - mail;
    }
    // Zero means giving up and must not be used as a limit, since the scan takes a max_messages of
    // 0 as no limit.
    if (keep < 1) return 0;
    // At least one post fewer each time, so a rebuild never repeats the same limit.
    return keep >= posts ? posts - 1 : static_cast<int>(keep);
}

bool packet_fits_time_left(DoorState& s, const std::string& packet_name,
                           const std::string& speed_text) {
    if (!s.fit_to_time_left || !has_time_limit()) return true;
    const int64_t budget = transfer_budget_bytes(seconds_left(), speed_text);
    if (budget < 0) return true;  // no speed to reckon with
    int64_t bytes = -1;
    {
        dos::File packet;
        if (packet.open(door_work_dir(s) + packet_name, dos::OpenMode::read_only))
            bytes = packet.length();
    }
    // A packet that could not be opened still has -1 here and starts no rebuild.
    if (bytes < 0 || bytes <= budget) return true;
    // Above zero here, as it exceeds a budget of at least 0; build_packet_to_fit takes a nonzero
    // value as the sign to build again.
    s.packet_fit.attempt.oversized_bytes = bytes;
    s.packet_fit.attempt.budget_bytes = budget;
    event_log::write("packet " + packet_name + " of " + std::to_string(bytes) +
                     " bytes does not fit the caller's time left (" + std::to_string(budget) +
                     " bytes at " + speed_text + " bps)");
    return false;
}

int drop_oversized_packet(DoorState& s, const std::string& packet_name) {
    // Not even at the local keyboard is it left: it was never the caller's packet.
    dos::remove_file(door_work_dir(s) + packet_name);
    clean_work_dir(s);
    return -1;
}

void note_scanned_counts(DoorState& s, int posts, int mail) {
    s.packet_fit.attempt.posts = posts;
    s.packet_fit.attempt.mail = mail;
}

bool limit_is_for_time_left(const DoorState& s) {
    return s.packet_fit.rebuilding;
}

void build_packet_to_fit(DoorState& s, int user_number, const std::string& packet_name,
                         const std::string& start_dir, const std::string& speed_text,
                         const ScanHook& after_sub) {
    // The sysop's limit comes back once the download is over, whatever the rebuilds set.
    const int16_t sysop_limit = s.max_messages;
    // A reference, so what the build notes in the state is seen here; `before` is a copy that
    // outlives the reset.
    FitAttempt& attempt = s.packet_fit.attempt;
    FitAttempt before;
    for (int tries = 0;; ++tries) {
        attempt = FitAttempt{};
        build_packet_with(s, user_number, packet_name, start_dir, speed_text, after_sub);
        if (attempt.oversized_bytes == 0) break;
        // The eighth build is the last: at tries = 7 the limit is forced to 0 and the loop gives
        // up.
        const int limit =
            tries + 1 < FIT_ATTEMPTS_MAX
                ? fitted_post_limit(attempt.posts, attempt.mail, attempt.oversized_bytes,
                                    attempt.budget_bytes, before.posts, before.oversized_bytes)
                : 0;
        // Only after the limit is reckoned, or both attempts would be the same one.
        before = attempt;
        send_line("");
        send_ansi(ansi::RED);
        if (limit == 0) {
            event_log::write("no packet fits the caller's time left: nothing sent");
            send_line("Your Time Left Is Too Short For This Packet. Nothing Was Sent,");
            send_line("And Your Qscan Pointers Were NOT Updated.");
            send_ansi(ansi::RESET);
            door_clock::pause_s(3);
            // Restored here too, so that end_door already finds the sysop's limit.
            s.max_messages = sysop_limit;
            s.packet_fit.rebuilding = false;
            if (s.logoff_after) end_door(s);
            break;
        }
        event_log::write("packet rebuilt for the caller's time left: at most " +
                         std::to_string(limit) + " of " + std::to_string(attempt.posts) + " posts");
        send_line("The Packet Would Not Reach You In Your Time Left On The BBS.");
        send_line("Building A Smaller One: At Most " + std::to_string(limit) +
                  " Messages From The Subs. The Rest Stay New For Next Time.");
        send_ansi(ansi::RESET);
        door_clock::pause_s(2);
        s.max_messages = static_cast<int16_t>(limit);
        s.packet_fit.rebuilding = true;
    }
    s.max_messages = sysop_limit;
    s.packet_fit.rebuilding = false;
}
