// Public replies become posts: the posting rules, the new post index record, the text, the
// serial number in STATUS.DAT, room in a full sub, and the network packet for network subs.
#include "upload/post_reply.h"

#include <cstdio>

#include "core/change_dir.h"
#include "core/console_io.h"
#include "core/door_state.h"
#include "platform/clock.h"
#include "upload/net_output.h"

namespace {

// A 25-character header field as "%25.25s" prints it (it ends early at a zero byte).
std::string field_25(const QwkHeader& reply, std::size_t off) {
    char raw[26] = {};
    std::string_view f = reply.field(off, 25);
    f.copy(raw, 25);
    char out[32];
    std::snprintf(out, sizeof out, "%25.25s", raw);
    return out;
}

void show_title(const std::string& title) {
    send_ansi(ansi::RED);
    send_text(0, "Title  : ");
    send_ansi(ansi::CYAN);
    send_text(1, title);
}

// A refusal after the title: one blue line.
bool refuse(const std::string& title, const std::string& why) {
    show_title(title);
    send_ansi(ansi::BLUE);
    send_text(1, why);
    send_ansi(ansi::RESET);
    change_to_work_dir();
    return false;
}

const std::vector<SubBoard>& subs_of(PostCache* cache, std::vector<SubBoard>& own) {
    if (!cache) {
        read_subs(own);
        return own;
    }
    if (!cache->subs_loaded) {
        read_subs(cache->subs);
        cache->subs_loaded = true;
        cache->indexes.clear();
        cache->indexes.resize(cache->subs.size());
    }
    return cache->subs;
}

}  // namespace

bool may_post(const SubBoard& sub) {
    const UserFields& u = door.user;
    if (!may_read_sub(sub)) return false;  // a sub the caller cannot see is no sub to post in
    if (u.restrictions & user_lst::RESTRICT_NO_POST) return false;
    if (u.posts_today >= door.host_config.posts_per_day(u.sl)) return false;
    if (u.sl < sub.post_sl()) return false;
    constexpr uint16_t NO_NET_POST = user_lst::RESTRICT_NO_NET_POST_A |
                                     user_lst::RESTRICT_NO_NET_POST_B |
                                     user_lst::RESTRICT_UNVALIDATED;
    if (sub.net_type() != 0 && (u.restrictions & NO_NET_POST)) return false;
    return true;
}

MessageRef make_room(PostIndex& posts, int n) {
    int pick = 1;
    for (int k = 1; k <= n; ++k)
        if (!(posts.records[static_cast<std::size_t>(k)].status() & POST_KEEP)) {
            pick = k;
            break;
        }
    MessageRef freed =
        MessageRef::from_bytes(posts.records[static_cast<std::size_t>(pick)].message());
    for (int k = pick; k < n; ++k)
        posts.records[static_cast<std::size_t>(k)] = posts.records[static_cast<std::size_t>(k + 1)];
    return freed;
}

bool post_reply(const QwkHeader& reply, const std::string& text, int user_number,
                const std::string& start_dir, PostCache* cache, const std::string& whole_title) {
    change_dir(start_dir);
    std::vector<SubBoard> own_subs;
    const std::vector<SubBoard>& subs = subs_of(cache, own_subs);

    const uint16_t conference = reply.conference();
    if (conference >= subs.size()) {
        send_ansi(ansi::CYAN);
        send_text(1, " SKIPPED...Invalid Post.");
        send_ansi(ansi::RESET);
        change_to_work_dir();
        return false;
    }
    const SubBoard& sub = subs[conference];
    const std::string title = whole_title.empty() ? field_25(reply, qwk::SUBJECT) : whole_title;
    if (!may_post(sub)) return refuse(title, "You are restricted from posting this message.");

    // In no-write mode nothing changes on disk, so every reply reads the files afresh.
    const bool keep = cache && !door.no_write;
    HostStatus fresh_status;
    HostStatus* status = &fresh_status;
    if (keep && cache->status_loaded) {
        status = &cache->status;
    } else if (read_host_status(fresh_status) != 0) {
        return refuse(title, "Cannot Access STATUS.DAT - Message Not Posted.");
    } else if (keep) {
        cache->status = fresh_status;
        cache->status_loaded = true;
        status = &cache->status;
    }

    std::unique_ptr<PostIndex> fresh_index;
    std::unique_ptr<PostIndex>* slot = keep ? &cache->indexes[conference] : &fresh_index;
    if (!*slot) {
        auto index = std::make_unique<PostIndex>();
        if (read_post_index(sub, *index) < 0)
            return refuse(title, "Cannot Access The Post Index - Message Not Posted.");
        *slot = std::move(index);
    }
    PostIndex& posts = **slot;
    const int n = posts.count;
    if (n >= POST_INDEX_MAX_POSTS) return refuse(title, "Message Base Full - Message Not Posted.");

    const bool full = n + 1 >= sub.max_posts();
    if (full) {
        // When every older post is kept, room would be made by dropping the new post itself.
        bool all_kept = true;
        for (int k = 1; k <= n && all_kept; ++k)
            all_kept = (posts.records[static_cast<std::size_t>(k)].status() & POST_KEEP) != 0;
        if (all_kept) return refuse(title, "Message Base Full - Message Not Posted.");
    }

    PostHeader post;
    post.set_title(title);
    post.set_owner_user(static_cast<uint16_t>(user_number));
    uint8_t post_status =
        (door.user.restrictions & user_lst::RESTRICT_UNVALIDATED) ? POST_UNVALIDATED : 0;
    if (sub.anony() & ANONY_NET_VALIDATION) post_status = POST_NET_PENDING;
    post.set_status(post_status);
    post.set_qscan_number(status->qscan_serial());
    post.set_date(static_cast<uint32_t>(door_clock::wall_now()));
    MessageRef ref;
    ref.storage_type = sub.storage_type();

    show_title(title);
    send_ansi(ansi::BLUE);
    send_text(0, "Post On: ");
    send_ansi(ansi::CYAN);
    send_text(1, sub.name());

    // The text first: a crash after it leaks a text, never leaves a header without one.
    const int rc = write_text(sub.file_name(), text, ref, true);
    if (rc != WRITE_TEXT_OK) {
        send_ansi(ansi::RED);
        send_text(1, rc == WRITE_TEXT_NO_STORE
                         ? "Cannot Access The Message Text Store - Message Not Posted."
                         : "Message Text Refused - Message Not Posted.");
        send_ansi(ansi::RESET);
        change_to_work_dir();
        return false;
    }
    ref.to_bytes(post.message());

    posts.records[static_cast<std::size_t>(n + 1)] = post;
    int final_count = n + 1;
    MessageRef freed;
    bool room_made = false;
    if (full) {
        freed = make_room(posts, n + 1);
        room_made = true;
        final_count = n;
    }
    posts.records[0].set_owner_user(static_cast<uint16_t>(final_count));
    posts.count = final_count;
    if (posts.records_read < final_count + 1) posts.records_read = final_count + 1;

    // Then the serial counter, then the index: a serial used up by a post that never lands is a
    // harmless gap, while an index written before its serial would hand that serial out twice.
    // The removed post's text is freed only once no header on disk names it.
    HostStatus next = *status;
    next.set_qscan_serial(status->qscan_serial() + 1);
    next.set_post_count(static_cast<uint16_t>(status->post_count() + 1));
    if (write_host_status(next) != 0) {
        if (keep) slot->reset();
        send_ansi(ansi::RED);
        send_text(1, "Cannot Access STATUS.DAT - Message Not Posted.");
        send_ansi(ansi::RESET);
        change_to_work_dir();
        return false;
    }
    *status = next;
    if (write_post_index(sub, posts, final_count, false) != 0) {
        if (keep) slot->reset();  // what is on disk is no longer known
        send_ansi(ansi::RED);
        send_text(1, "Cannot Write The Post Index - Message Not Posted.");
        send_ansi(ansi::RESET);
        change_to_work_dir();
        return false;
    }
    if (room_made) delete_text(freed, sub.file_name());

    if (is_network_sub(sub) && !(sub.anony() & ANONY_NET_VALIDATION)) {
        ++door.pending_user.net_posts;
        send_ansi(ansi::GREEN);
        send_text(0, "Status : ");
        send_ansi(ansi::YELLOW);
        send_text(1, "Adding Post To Network Packet.");
        send_post_to_network(posts.records[static_cast<std::size_t>(final_count)], sub, text);
    }
    change_to_work_dir();
    return true;
}
