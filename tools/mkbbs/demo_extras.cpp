// SPDX-License-Identifier: Apache-2.0
// The demo BBS's file areas and screens: DIRS.DAT, one .dir list per area with files uploaded
// today and earlier (one listed file missing from disk), and welcome/logoff in .ans and .msg.
#include "tools/mkbbs/demo_extras.h"

#include <string>
#include <string_view>
#include <vector>

#include "host/file_areas.h"
#include "platform/dos_fs.h"

namespace {

constexpr uint16_t LETTER_E = 1u << 4;

int write_file(std::string_view dos_path, const void* data, std::size_t n) {
    dos::File f;
    if (!f.open(dos_path, dos::OpenMode::create)) return -1;
    return f.write(data, n) == static_cast<long>(n) ? 0 : -1;
}
int write_file(std::string_view dos_path, const std::string& s) {
    return write_file(dos_path, s.data(), s.size());
}

struct DemoFile {
    const char* listed_name;  // as the list stores it
    const char* disk_name;    // nullptr: listed but not on disk
    uint32_t size;
    bool today;
    const char* description;
};

struct DemoArea {
    const char* name;
    const char* list;
    const char* path;
    uint8_t dsl, min_age;
    uint16_t access;
    std::vector<DemoFile> files;
    bool write_list = true;
};

std::vector<DemoArea> demo_areas() {
    return {
        {"Utilities",
         "UTILS",
         "FILES\\UTILS\\",
         10,
         0,
         0,
         {{"ONEBYTE.TXT", "ONEBYTE.TXT", 1, true, "A file of one byte"},
          {"KILO.ZIP", "KILO.ZIP", 1024, true, "Exactly one kilobyte"},
          {"KILOPLUS.ZIP", "KILOPLUS.ZIP", 1025, true, "One byte over a kilobyte"},
          {"GONE.ZIP", nullptr, 5000, true, "Listed, but the file was removed"},
          {"OLDTOOL.ZIP", "OLDTOOL.ZIP", 3000, false, "Uploaded yesterday"},
          {"ANCIENT.ARJ", "ANCIENT.ARJ", 2048, false, "Also yesterday"}}},
        {"Sysop Uploads",
         "SYSOP",
         "FILES\\SYSOP\\",
         255,
         0,
         0,
         {{"SECRET.ZIP", "SECRET.ZIP", 700, true, "Sysop eyes only"}}},
        {"Letter E Files",
         "CLUBE",
         "FILES\\CLUBE\\",
         10,
         0,
         LETTER_E,
         {{"CLUBE.TXT", "CLUBE.TXT", 90, true, "For members of club E"}}},
        {"Games",
         "GAMES",
         "FILES\\GAMES\\",
         10,
         0,
         0,
         {{"DOOM    .ZIP", "DOOM.ZIP", 40000, true, "Shareware episode"},
          {"TETRIS  .ZIP", "TETRIS.ZIP", 9000, false, "Blocks"}}},
        {"Lost List", "NOLIST", "FILES\\NOLIST\\", 10, 0, 0, {}, false},
    };
}

uint32_t start_of_day(std::time_t now) {
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&day));
}

// Makes `dos_path` (relative to `root`) and each directory on the way.
int make_dir(const std::string& root, const std::string& dos_path) {
    std::string sofar;
    for (std::size_t i = 0; i <= dos_path.size(); ++i) {
        if (i == dos_path.size() || dos_path[i] == '\\') {
            if (!sofar.empty() && !dos::dir_exists(root + sofar) &&
                dos::make_dir(root + sofar) != 0)
                return -1;
        }
        if (i < dos_path.size()) sofar.push_back(dos_path[i]);
    }
    return 0;
}

int write_areas(const std::string& root, std::time_t now) {
    const uint32_t today = static_cast<uint32_t>(now);
    const uint32_t yesterday = start_of_day(now) - 6 * 3600;
    std::string dirs;
    for (const DemoArea& a : demo_areas()) {
        DirectoryRecord d;
        d.set_name(a.name);
        d.set_file_name(a.list);
        d.set_path(a.path);
        d.set_dsl(a.dsl);
        d.set_min_age(a.min_age);
        d.set_required_access(a.access);
        dirs.append(reinterpret_cast<const char*>(d.bytes.data()), d.bytes.size());
        if (make_dir(root, a.path) != 0) return -1;
        if (!a.write_list) continue;

        std::string list;
        UploadRecord header;
        header.set_size(static_cast<uint32_t>(a.files.size()));
        list.append(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
        for (const DemoFile& f : a.files) {
            UploadRecord r;
            r.set_file_name(f.listed_name);
            r.set_description(f.description);
            r.set_date(f.today ? today : yesterday);
            r.set_size(f.size);
            list.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
            if (f.disk_name &&
                write_file(root + a.path + f.disk_name, std::string(f.size, 'x')) != 0)
                return -1;
        }
        if (write_file(root + "DATA\\" + a.list + ".dir", list) != 0) return -1;
    }
    return write_file(root + "DATA\\DIRS.DAT", dirs);
}

int write_screens(const std::string& root) {
    struct Screen {
        const char* name;
        const char* text;
    };
    static const Screen SCREENS[] = {
        {"GFILES\\welcome.ans", "\x1b[1;34mWelcome to \x1b[33mMy Great BBS\x1b[0m (ANSI)\r\n"},
        {"GFILES\\welcome.msg", "Welcome to My Great BBS (plain)\r\n"},
        {"GFILES\\logoff.ans", "\x1b[1;36mThanks for calling My Great BBS\x1b[0m (ANSI)\r\n"},
        {"GFILES\\logoff.msg", "Thanks for calling My Great BBS (plain)\r\n"},
    };
    for (const Screen& s : SCREENS)
        if (write_file(root + s.name, std::string(s.text)) != 0) return -1;
    return 0;
}

}  // namespace

int write_demo_extras(const std::string& root, const DemoOptions&, std::time_t now) {
    int rc = write_areas(root, now);
    if (rc == 0) rc = write_screens(root);
    return rc;
}

int write_demo_extras(const std::string& root, const DemoOptions& options) {
    return write_demo_extras(root, options, std::time(nullptr));
}
