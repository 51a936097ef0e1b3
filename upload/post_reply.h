// SPDX-License-Identifier: Apache-2.0
// Posting a public reply into the message sub its conference number names: the host's posting
// rules, the post index, the sub's text store, STATUS.DAT and the network packet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/post_rules.h"
#include "download/qwk_layout.h"
#include "host/host_files.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "upload/net_output.h"

struct DoorState;

// PostHeader.status bits the door sets or honours.
inline constexpr uint8_t POST_UNVALIDATED = 0x01;  // the author's posts wait for validation
inline constexpr uint8_t POST_KEEP = 0x04;         // never removed to make room
inline constexpr uint8_t POST_NET_PENDING = 0x08;  // waits for the sysop before going out

// What one import keeps between its replies: SUBS.DAT, which only the sysop changes. STATUS.DAT
// and the post indexes are read afresh under their locks for every reply, since other nodes post
// into the same subs.
struct PostCache {
    bool subs_loaded = false;
    std::vector<SubBoard> subs;
};

// One public reply on its way to a post, in three steps kept apart so that no lock is held while
// the caller's line is written: decide_post (the posting rules, no host file locked), make_post
// (the file work, inside a change the caller began) and show_post (the caller's lines, once the
// change is over).
struct PostReply {
    enum class Outcome {
        invalid,     // the conference names no sub
        refused,     // the rules or the sub's files refused it before anything was written
        stored,      // in the change (stored once the change commits)
        not_stored,  // refused after its title and sub were named
    };
    Outcome outcome = Outcome::invalid;
    SubBoard sub;
    std::string title;
    std::string why;       // refused, not_stored: the line that says why
    bool network = false;  // stored: it goes out to the network too
    bool named = false;    // past the rules of the sub's files: a failure shows after its sub
};

// The rules: false (the outcome says why) when the reply is not to be posted.
bool decide_post(const DoorState& s, const QwkHeader& reply, PostCache* cache,
                 const std::string& whole_title, PostReply& post);
// The post within `tx`: STATUS.DAT, the post index, the text store and the network packet, read
// afresh through the change. HOST_OK with the outcome set (stored, or refused before anything of
// it was written, so the change goes on); any other result leaves the change unusable: roll it
// back. A stored post raises the run's posts_today and net_posts in s.pending_user.
HostResult make_post(DoorState& s, HostTransaction& tx, const std::string& text, int user_number,
                     PostReply& post, NetLists* lists = nullptr);
// The caller's lines for the outcome.
void show_post(const PostReply& post);

// Stores a public reply as a post in a change of its own: decide, make, commit, show; true when
// stored (also in no-write mode, where nothing is written). `text` is the rebuilt host text.
// With a cache, files already read are taken from it. `title`, when not empty, is the whole
// subject (a QWKE line) and stands in for the header's.
bool post_reply(DoorState& s, const QwkHeader& reply, const std::string& text, int user_number,
                PostCache* cache = nullptr, const std::string& title = {});

// Removes one post of posts 1..n from the index in memory: the first without POST_KEEP, else
// post 1; later records move down. Returns the removed post's text reference, which the caller
// frees (delete_text) only once the index without it is on disk.
MessageRef make_room(PostIndex& posts, int n);
