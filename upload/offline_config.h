// Control replies: the reader's offline configuration. DOOR.ID names the door's control name
// and the commands ADD, DROP and RESET; such replies change the caller's settings and are never
// posted.
#pragma once

#include <string>

#include "download/qwk_layout.h"
#include "host/message_base.h"

inline constexpr const char* CONTROL_NAME = "Corvidex";

enum class ControlCommand { NONE, ADD, DROP, RESET };

// The command of a reply addressed to the control name (letter case ignored, blanks trimmed),
// or NONE for an ordinary reply.
ControlCommand control_command(const QwkHeader& reply);

// What a set of control replies changed, for the import to save.
struct ControlChanges {
    bool door_user = false;  // door.door_user's q-scan flags
    bool pointers = false;   // door.pending_user's last-read pointers
};

// Carries out one control reply for the reply's conference: ADD and DROP set or clear the
// caller's q-scan flag; RESET (and ADD with a number) moves the last-read pointer by the usual
// convention: no number = to the newest post, -n = n posts before the end, n = after post n.
// Shows one line. Needs the start directory current.
void apply_control_reply(const QwkHeader& reply, ControlCommand command, ControlChanges& changes);

// The pointer a RESET argument gives for the sub's posts; false when the argument is no number
// or the sub has no posts to point at.
bool reset_pointer(const std::string& argument, const PostIndex& posts, uint32_t& pointer);
