// SPDX-License-Identifier: Apache-2.0
// The posting rules of the host, as the caller's record and CONFIG.DAT give them.
#include "download/post_rules.h"

#include <algorithm>

#include "core/door_host.h"
#include "core/door_state.h"

bool may_post(const DoorState& s, const SubBoard& sub) {
    const UserFields& u = s.user;
    if (!may_read_sub(s, sub)) return false;  // a sub the caller cannot see is no sub to post in
    if (u.restrictions & user_lst::RESTRICT_NO_POST) return false;
    // The day's posts include those of this packet: the limit holds within one upload too.
    if (std::max(u.posts_today, s.pending_user.posts_today) >= s.host_config.posts_per_day(u.sl))
        return false;
    if (u.sl < sub.post_sl()) return false;
    constexpr uint16_t NO_NET_POST = user_lst::RESTRICT_NO_NET_POST_A |
                                     user_lst::RESTRICT_NO_NET_POST_B |
                                     user_lst::RESTRICT_UNVALIDATED;
    if (sub.net_type() != 0 && (u.restrictions & NO_NET_POST)) return false;
    return true;
}
