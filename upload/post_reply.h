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

// Stores a public reply as a post; true when stored (also in no-write mode, where nothing is
// written). `text` is the rebuilt host text. With a cache, files already read are taken from it.
// `title`, when not empty, is the whole subject (a QWKE line) and stands in for the header's.
bool post_reply(DoorState& s, const QwkHeader& reply, const std::string& text, int user_number,
                const std::string& start_dir, PostCache* cache = nullptr,
                const std::string& title = {}, const HostStep& in_same_change = {});

// Removes one post of posts 1..n from the index in memory: the first without POST_KEEP, else
// post 1; later records move down. Returns the removed post's text reference, which the caller
// frees (delete_text) only once the index without it is on disk.
MessageRef make_room(PostIndex& posts, int n);
