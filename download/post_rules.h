// SPDX-License-Identifier: Apache-2.0
// Whether the caller may post into a sub: shared by the packet's area list, which marks the subs
// a reader must not offer for replies, and the reply import, which refuses the posts.
#pragma once

#include "host/message_base.h"

struct DoorState;

// Whether the caller (s.user as loaded at start-up) may post into `sub`: read access, the
// no-post restriction, the daily limit of the level, the sub's posting level and, on network
// subs, the network restrictions.
bool may_post(const DoorState& s, const SubBoard& sub);
