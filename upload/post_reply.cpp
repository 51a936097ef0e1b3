// SPDX-License-Identifier: Apache-2.0
// Public replies become posts: the posting rules, the new post index record, the text, the
// serial number in STATUS.DAT, room in a full sub, and the network packet for network subs.
#include "upload/post_reply.h"

#include "core/console_io.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "upload/net_output.h"
#include "upload/shown_text.h"

namespace {

void show_title(const std::string& title) {
    send_ansi(ansi::RED);
    send_text("Title  : ");
    send_ansi(ansi::CYAN);
    send_line(shown_text(title));
}

void show_sub(const SubBoard& sub) {
    send_ansi(ansi::BLUE);
    send_text("Post On: ");
    send_ansi(ansi::CYAN);
    send_line(sub.name());
}

void show_network() {
    send_ansi(ansi::GREEN);
    send_text("Status : ");
    send_ansi(ansi::YELLOW);
    send_line("Adding Post To Network Packet.");
}

// A refusal before the post is made: the title, then one blue line.
bool refuse(PostReply& post, const std::string& why) {
    event_log::write("reply refused: " + post.title + ": " + why);
    post.outcome = PostReply::Outcome::refused;
    post.why = why;
    return false;
}

// A refusal once the post's sub was named: the cause in red, nothing counted.
void not_posted(PostReply& post, const std::string& why) {
    event_log::write("post not stored: " + post.title + ": " + why);
    post.outcome = PostReply::Outcome::not_stored;
    post.why = why;
}

const std::vector<SubBoard>& subs_of(const DoorState& s, PostCache* cache,
                                     std::vector<SubBoard>& own) {
    if (cache && cache->subs_loaded) return cache->subs;
    std::vector<SubBoard>& subs = cache ? cache->subs : own;
    read_subs(door_host_context(s), subs);
    if (cache) cache->subs_loaded = true;
    return subs;
}

// The first blocks the index names in its store: a store made anew must not hand them out.
std::vector<uint32_t> named_blocks(const PostIndex& posts) {
    std::vector<uint32_t> blocks;
    for (int k = 1; k <= posts.count; ++k) {
        const MessageRef ref =
            MessageRef::from_bytes(posts.records[static_cast<std::size_t>(k)].message());
        if (ref.storage_type == text_store::STORAGE_BLOCKS) blocks.push_back(ref.location);
    }
    return blocks;
}

}  // namespace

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

namespace {

// The rules of the post index: nullptr when the new post fits, else the refusal.
const char* index_refusal(const SubBoard& sub, const PostIndex& posts) {
    const int n = posts.count;
    if (n >= POST_INDEX_MAX_POSTS) return "Message Base Full - Message Not Posted.";
    if (n + 1 >= sub.max_posts()) {
        // When every older post is kept, room would be made by dropping the new post itself.
        bool all_kept = true;
        for (int k = 1; k <= n && all_kept; ++k)
            all_kept = (posts.records[static_cast<std::size_t>(k)].status() & POST_KEEP) != 0;
        if (all_kept) return "Message Base Full - Message Not Posted.";
    }
    return nullptr;
}

PostHeader new_post(const UserFields& author, const SubBoard& sub, const std::string& title,
                    int user_number, const HostStatus& status) {
    PostHeader post;
    post.set_title(title);
    post.set_owner_user(static_cast<uint16_t>(user_number));
    uint8_t post_status =
        (author.restrictions & user_lst::RESTRICT_UNVALIDATED) ? POST_UNVALIDATED : 0;
    if (sub.anony() & ANONY_NET_VALIDATION) post_status = POST_NET_PENDING;
    post.set_status(post_status);
    post.set_qscan_number(status.qscan_serial());
    post.set_date(static_cast<uint32_t>(door_clock::wall_now()));
    return post;
}

// The text into the sub's store. A store that is missing or refuses the text has had nothing
// written: the post alone is refused (`refused`), and the change goes on.
HostResult store_text(HostTransaction& tx, const SubBoard& sub, const std::string& text,
                      const PostIndex& posts, MessageRef& ref, PostReply& post, bool& refused) {
    refused = false;
    const HostResult r = write_text(tx, sub.file_name(), text, ref, true, named_blocks(posts));
    if (r.code == HOST_MISSING || r.code == HOST_NO_ACCESS || r.code == HOST_REFUSED) {
        refused = true;
        not_posted(post, r.code == HOST_REFUSED
                             ? "Message Text Refused - Message Not Posted."
                             : "Cannot Access The Message Text Store - Message Not Posted.");
        return {};
    }
    return r;
}

// The post as record n + 1 of the index in memory; in a full sub the oldest post not kept goes
// and its text is freed. `first_changed` and `final_count` say what is to be written.
HostResult add_to_index(HostTransaction& tx, const SubBoard& sub, PostIndex& posts,
                        const PostHeader& post, bool full, int& first_changed, int& final_count) {
    const int n = posts.count;
    posts.records[static_cast<std::size_t>(n + 1)] = post;
    final_count = n + 1;
    first_changed = n + 1;
    if (full) {
        // Records from the one removed on move down: only they are written.
        first_changed = 1;
        for (int k = 1; k <= n + 1; ++k)
            if (!(posts.records[static_cast<std::size_t>(k)].status() & POST_KEEP)) {
                first_changed = k;
                break;
            }
        const MessageRef freed = make_room(posts, n + 1);
        final_count = n;
        const HostResult r = delete_text(tx, freed, sub.file_name());
        if (!r.ok()) return r;
    }
    posts.records[0].set_owner_user(static_cast<uint16_t>(final_count));
    posts.count = final_count;
    return {};
}

// The files a post is written over, as the change reads them.
struct PostFiles {
    HostStatus status;
    int status_h = -1;
    PostIndex posts;
    int index_h = -1;
};

// STATUS.DAT and the sub's post index, locked in that order and read afresh through the change
// (other nodes post into the same subs), then the index's rules. A file that cannot be had or an
// index with no room refuses the post alone (`refused`) and the change goes on; HOST_BUSY stops
// it.
HostResult read_post_files(HostTransaction& tx, const SubBoard& sub, PostFiles& f, PostReply& post,
                           bool& refused) {
    refused = true;
    HostResult r = read_host_status(tx, f.status, f.status_h);
    if (r.code == HOST_BUSY) return r;
    if (!r.ok()) {
        refuse(post, "Cannot Access STATUS.DAT - Message Not Posted.");
        return {};
    }
    r = read_post_index(tx, sub, f.posts, f.index_h);
    if (r.code == HOST_BUSY) return r;
    if (!r.ok()) {
        refuse(post, "Cannot Access The Post Index - Message Not Posted.");
        return {};
    }
    if (const char* why = index_refusal(sub, f.posts)) {
        refuse(post, why);
        return {};
    }
    refused = false;
    return {};
}

}  // namespace

bool decide_post(const DoorState& s, const QwkHeader& reply, PostCache* cache,
                 const std::string& whole_title, PostReply& post) {
    std::vector<SubBoard> own_subs;
    const std::vector<SubBoard>& subs = subs_of(s, cache, own_subs);
    const uint16_t conference = reply.conference();
    if (conference >= subs.size()) {
        post.outcome = PostReply::Outcome::invalid;
        return false;
    }
    post.sub = subs[conference];
    post.title = whole_title.empty() ? reply.printed_25(qwk::SUBJECT) : whole_title;
    if (!may_post(s, post.sub))
        return refuse(post, "You are restricted from posting this message.");
    return true;
}

HostResult make_post(DoorState& s, HostTransaction& tx, const std::string& text, int user_number,
                     PostReply& post, NetLists* lists) {
    const SubBoard& sub = post.sub;
    // STATUS.DAT, the post index, the text store and the network packet locked in that order,
    // every write journalled, so a kill or a failed write leaves the post whole or not there at
    // all.
    PostFiles f;
    bool refused = false;
    HostResult r = read_post_files(tx, sub, f, post, refused);
    if (!r.ok() || refused) return r;
    const HostStatus& status = f.status;
    PostIndex& posts = f.posts;
    const int n = posts.count;
    const bool full = n + 1 >= sub.max_posts();
    post.named = true;

    PostHeader header = new_post(s.user, sub, post.title, user_number, status);
    MessageRef ref;
    ref.storage_type = sub.storage_type();
    r = store_text(tx, sub, text, posts, ref, post, refused);
    if (!r.ok() || refused) return r;
    ref.to_bytes(header.message());

    // From here on a failure leaves part of the post written: the whole change must go.
    int first_changed = 0;
    int final_count = 0;
    r = add_to_index(tx, sub, posts, header, full, first_changed, final_count);
    if (!r.ok()) return r;
    HostStatus next = status;
    next.set_qscan_serial(status.qscan_serial() + 1);
    next.set_post_count(static_cast<uint16_t>(status.post_count() + 1));
    r = write_status_counters(tx, f.status_h, next);
    if (r.ok()) r = write_post_records(tx, f.index_h, posts, first_changed, final_count, n);
    if (!r.ok()) return r;

    post.network = is_network_sub(s, sub) && !(sub.anony() & ANONY_NET_VALIDATION);
    if (post.network) {
        // Last, so that a record already out in P1.NET is never followed by a failure.
        r = send_post_to_network(s, tx, posts.records[static_cast<std::size_t>(final_count)], sub,
                                 text, lists);
        if (!r.ok()) return r;
        ++s.pending_user.net_posts;
    }
    ++s.pending_user.posts_today;
    post.outcome = PostReply::Outcome::stored;
    return {};
}

void show_post(const PostReply& post) {
    switch (post.outcome) {
        case PostReply::Outcome::invalid:
            send_ansi(ansi::CYAN);
            send_line(" SKIPPED...Invalid Post.");
            send_ansi(ansi::RESET);
            return;
        case PostReply::Outcome::refused:
            show_title(post.title);
            send_ansi(ansi::BLUE);
            send_line(post.why);
            send_ansi(ansi::RESET);
            return;
        case PostReply::Outcome::stored:
            show_title(post.title);
            show_sub(post.sub);
            if (post.network) show_network();
            return;
        case PostReply::Outcome::not_stored:
            show_title(post.title);
            show_sub(post.sub);
            if (post.network) show_network();
            send_ansi(ansi::RED);
            send_line(post.why);
            send_ansi(ansi::RESET);
            return;
    }
}

bool post_reply(DoorState& s, const QwkHeader& reply, const std::string& text, int user_number,
                PostCache* cache, const std::string& whole_title) {
    // The host's directory fields may be relative to the start directory; the import resolves
    // them once for all its replies instead.
    PostReply post;
    if (decide_post(s, reply, cache, whole_title, post)) {
        const UserFields before = s.pending_user;
        HostTransaction tx(door_host_context(s));
        HostResult r = tx.begin();
        if (!r.ok()) {
            refuse(post, describe(r) + " - Message Not Posted.");
        } else {
            r = make_post(s, tx, text, user_number, post);
            if (r.ok() && post.outcome == PostReply::Outcome::stored) r = tx.commit();
            if (!r.ok()) {
                tx.rollback();
                s.pending_user = before;
                if (post.named)
                    not_posted(post, describe(r) + " - Message Not Posted.");
                else
                    refuse(post, describe(r) + " - Message Not Posted.");
            }
        }
    }
    show_post(post);
    return post.outcome == PostReply::Outcome::stored;
}
