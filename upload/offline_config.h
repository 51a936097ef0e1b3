// SPDX-License-Identifier: Apache-2.0
// Control replies: the reader's offline configuration. DOOR.ID names the door's control name
// and the commands ADD, DROP and RESET; such replies change the caller's settings and are never
// posted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "download/qwk_layout.h"
#include "host/host_files.h"
#include "host/message_base.h"

struct DoorState;

inline constexpr const char* CONTROL_NAME = "Corvidex";

enum class ControlCommand { NONE, ADD, DROP, RESET };

// The command of a reply addressed to the control name (letter case ignored, blanks trimmed),
// or NONE for an ordinary reply.
ControlCommand control_command(const QwkHeader& reply);

// What a set of control replies changed, for the import to save.
struct ControlChanges {
    bool door_user = false;  // the run's door_user: its q-scan flags
    bool pointers = false;   // the run's pending_user: its last-read pointers
};

// What a control reply shows: a status line, or a skipped one (cyan).
struct ControlLine {
    bool skipped = false;
    std::string text;
};

// Where control replies are carried out: the import's list of subs and its change of the host's
// files, through which a RESET reads the post index.
struct ControlContext {
    const std::vector<SubBoard>& subs;
    HostTransaction& tx;
};

// Carries out one control reply for the reply's conference: ADD and DROP set or clear the
// caller's q-scan flag; RESET (and ADD with a number) moves the last-read pointer by the usual
// convention: no number = to the newest post, -n = n posts before the end, n = after post n.
// The changes are made to s.door_user and s.pending_user, for the import to save in its change;
// the lines to show are added to `shown`.
[[nodiscard]] HostResult apply_control_reply(DoorState& s, const ControlContext& where,
                                             const QwkHeader& reply, ControlCommand command,
                                             ControlChanges& changes,
                                             std::vector<ControlLine>& shown);

// The same for a command from TODOOR.EXT (or a control reply), `argument` as a control reply's
// subject gives it after the command word. HOST_BUSY when the post index could not be had: the
// change cannot go on.
[[nodiscard]] HostResult apply_control(DoorState& s, const ControlContext& where,
                                       uint16_t conference, ControlCommand command,
                                       const std::string& argument, ControlChanges& changes,
                                       std::vector<ControlLine>& shown);

// The lines, once the change is over.
void show_control(const std::vector<ControlLine>& shown);

// TODOOR.EXT, the QWKE reader's area changes inside the REP: "AREA <conference> D" drops the
// area, "AREA <conference> a" (or p, g) adds it, "RESET <conference> [<count>]" sets the
// pointer to the start of the area or count messages back from its end.
inline constexpr const char* TODOOR_FILE = "TODOOR.EXT";
struct TodoorCommand {
    ControlCommand command = ControlCommand::NONE;
    uint16_t conference = 0;
    std::string argument;  // for apply_control: "" with ADD and DROP, "0" or "-<count>" with RESET
};
// The commands of the file's lines, in order; lines it does not understand are left out.
std::vector<TodoorCommand> parse_todoor(std::string_view text);

// The pointer a RESET argument gives for the sub's posts; false when the argument is no number
// or the sub has no posts to point at.
bool reset_pointer(const std::string& argument, const PostIndex& posts, uint32_t& pointer);
