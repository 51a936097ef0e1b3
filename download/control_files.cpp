// SPDX-License-Identifier: Apache-2.0
// CONTROL.DAT and DOOR.ID: DOS text files, every line ending in CR LF, each written in one go.
#include "download/control_files.h"

#include <cstdio>
#include <vector>

#include "config/door_config.h"
#include "core/door_host.h"
#include "core/door_state.h"
#include "download/post_rules.h"
#include "host/edition.h"
#include "host/message_base.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"

namespace {

void add_line(std::string& out, std::string_view line) {
    out.append(line);
    out.append("\r\n");
}

// A write that takes fewer bytes than asked, as on a full disk, is a failure too, so 0 means the
// whole text went out.
int write_text_file(const std::string& path, const std::string& text) {
    dos::File f;
    if (!f.open(path, dos::OpenMode::create)) return -1;
    return f.write(text.data(), text.size()) == static_cast<long>(text.size()) ? 0 : -1;
}

// Line 2: the location as read (its line end dropped and written as CR LF), one blank when
// corvidex.cfg did not open.
std::string location_line(const std::string& location) {
    if (location == LOCATION_MISSING) return " ";
    // Only line-end characters go: blanks before them stay, and a location of nothing but CR LF
    // gives an empty line, not the single blank above.
    std::string line = location;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

std::string conference_short_name(std::string_view name) {
    // The length counts blanks, so a name of exactly 10 characters is already squeezed: "Chess
    // Club" becomes "ChessClub", while "Main Chat" with 9 keeps its blank.
    if (name.size() < SHORT_NAME_LEN) return std::string(name);
    std::string out;
    for (char c : name) {
        if (c == ' ') continue;
        out.push_back(c);
        if (out.size() == SHORT_NAME_LEN) break;
    }
    return out;
}

std::string control_date_line(const std::tm& when) {
    char line[80];
    // std::tm counts months from 0 and years from 1900: tm_mon 0, tm_mday 5 and tm_year 99 print
    // as 01-05-1999.
    std::snprintf(line, sizeof line, "%02d-%02d-%04d,%02d:%02d:%02d", when.tm_mon + 1, when.tm_mday,
                  when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
    return line;
}

namespace {

// `number` is the sub's index in the vector of subs, so the numbers can have gaps. `sub` points
// into that vector, which must outlive the Conference and not be resized.
struct Conference {
    int number;
    std::string name;
    const SubBoard* sub;  // null for the conference that only carries mail
};

// The conferences CONTROL.DAT lists, in its order; TOREADER.EXT describes the same ones.
std::vector<Conference> listed_conferences(const DoorState& s, const std::vector<SubBoard>& subs,
                                           bool mail_packed) {
    std::vector<Conference> listed;
    for (std::size_t i = 0; i < subs.size(); ++i)
        if (may_scan_sub(s, subs[i]))
            listed.push_back(
                {static_cast<int>(i), conference_short_name(subs[i].name()), &subs[i]});
    // Subs are added in rising index order, so the front entry alone tells whether conference 0 is
    // listed. With subs 2 and 5 readable and mail packed, the result is 0, 2, 5.
    if (mail_packed && (listed.empty() || listed.front().number != 0))
        listed.insert(listed.begin(), {0, MAIL_CONFERENCE_NAME, nullptr});
    return listed;
}

}  // namespace

int write_control_dat(const DoorState& s, const std::string& location,
                      const std::string& packet_name, bool mail_packed, std::time_t when) {
    std::vector<SubBoard> subs;
    read_subs(s, subs);
    // make_packet goes on to door.id only after this function returned 0, so a missing work
    // directory stops both.
    if (!dos::dir_exists(door_work_dir(s))) return -1;
    const std::vector<Conference> listed = listed_conferences(s, subs, mail_packed);

    const HostConfig& cfg = s.host_config;
    std::string text;
    add_line(text, cfg.system_name());
    add_line(text, location_line(location));
    add_line(text, cfg.system_phone());
    add_line(text, cfg.sysop_name() + ", SYSOP");
    // The name goes in without its extension: "CORVIDEX.QWK" gives "00042,CORVIDEX". Without a
    // dot, find returns npos and substr takes the whole name.
    add_line(text, "00042," + packet_name.substr(0, packet_name.find('.')));
    add_line(text, control_date_line(door_clock::local_time(when)));
    add_line(text, s.user.name);
    // Readers find these fields by line position, so an empty one is still written; dropping it
    // would shift the conference count and list below.
    add_line(text, "");
    add_line(text, "0");
    add_line(text, "0");
    // The format wants the number of conferences less one: three listed conferences give "2",
    // followed by three pairs of number and name.
    add_line(text, std::to_string(static_cast<int>(listed.size()) - 1));
    for (const Conference& c : listed) {
        add_line(text, std::to_string(c.number));
        add_line(text, c.name);
    }
    // These match the files that write_banners and copy_bulletins create as hello, bbsnews and
    // goodbye, and must change with them. BBSNEWS is named even when no news file was copied.
    add_line(text, "HELLO");
    add_line(text, "BBSNEWS");
    add_line(text, "GOODBYE");
    return write_text_file(door_work_dir(s) + "control.dat", text);
}

int write_control_dat(const DoorState& s, const std::string& location,
                      const std::string& packet_name, bool mail_packed) {
    return write_control_dat(s, location, packet_name, mail_packed, door_clock::wall_now());
}

int write_door_id(const DoorState& s) {
    std::string text;
    add_line(text, "DOOR = Corvidex");
    add_line(text, std::string("VERSION = ") + DOOR_VERSION);
    add_line(text, "SYSTEM = WWIV BBS");
    add_line(text, "CONTROLNAME = Corvidex");
    add_line(text, "CONTROLTYPE = ADD");
    add_line(text, "CONTROLTYPE = DROP");
    add_line(text, "CONTROLTYPE = RESET");
    add_line(text, "RECEIPT");
    return write_text_file(door_work_dir(s) + "door.id", text);
}

std::string toreader_area_flags(const SubBoard* sub, bool in_qscan, bool may_post_there) {
    if (!sub) return "P";  // the conference only carries the caller's mail
    std::string flags;
    if (in_qscan) flags += 'a';
    if (!may_post_there) flags += 'R';
    // Readers need a word after the number (MultiMail drops "AREA 12" alone): "-" holds no
    // flag a reader knows, so the area reads as not selected, public and private.
    return flags.empty() ? "-" : flags;
}

int write_toreader_ext(const DoorState& s, bool mail_packed) {
    std::vector<SubBoard> subs;
    read_subs(s, subs);
    if (!dos::dir_exists(door_work_dir(s))) return -1;
    std::string text;
    for (const Conference& c : listed_conferences(s, subs, mail_packed)) {
        // `c.sub` is tested first because the mail-only conference has none: may_post would
        // dereference null, and number 0 would look up the q-scan of sub 0. Conference 3, in the
        // q-scan but closed to the caller's posts, gives "AREA 3 aR".
        const bool in_qscan = c.sub && s.door_user.qscan(c.number) == 1;
        const std::string flags =
            toreader_area_flags(c.sub, in_qscan, c.sub && may_post(s, *c.sub));
        add_line(text, "AREA " + std::to_string(c.number) + " " + flags);
    }
    return write_text_file(door_work_dir(s) + TOREADER_FILE, text);
}
