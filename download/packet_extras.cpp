// SPDX-License-Identifier: Apache-2.0
// The packet's extra text files: banners, bulletins and news copied from the BBS, and the
// new-files list built from DIRS.DAT and the areas' file lists.
#include "download/packet_extras.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/console_io.h"
#include "core/door_state.h"
#include "host/message_base.h"
#include "platform/clock.h"
#include "platform/dos_fs.h"

namespace {

constexpr std::size_t COPY_PIECE_BYTES = 16384;

bool can_open(const std::string& path) {
    dos::File f;
    return !path.empty() && f.open(path, dos::OpenMode::read_only);
}

// Whole records of a file, read at once.
template <typename Record>
std::vector<Record> read_records(dos::File& f, std::size_t record_size, std::size_t max_records) {
    std::vector<Record> out;
    std::string bytes;
    (void)dos::read_whole(f, bytes, max_records * record_size);  // unreadable: no records
    const std::size_t n = bytes.size() / record_size;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out[i].bytes.data(), bytes.data() + i * record_size, record_size);
    return out;
}

// File lists often hold names padded for alignment ("TEST    .ZIP"); DOS names have no blanks.
std::string without_blanks(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != ' ') out.push_back(c);
    return out;
}

std::time_t start_of_day(std::time_t now) {
    std::tm day = door_clock::local_time(now);
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    return std::mktime(&day);
}

// printf into a std::string, lines ending in CR LF as a DOS text file has them.
void add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    for (const char* p = buf; *p; ++p) {
        if (*p == '\n') out.push_back('\r');
        out.push_back(*p);
    }
}

}  // namespace

int copy_file(const std::string& source, const std::string& target) {
    std::vector<char> buffer(COPY_PIECE_BYTES);
    dos::File in;
    const bool opened = in.open(source, dos::OpenMode::read_only);
    dos::File out;
    if (!out.open(target, dos::OpenMode::create)) return -1;
    if (!opened) return 0;  // a missing screen gives an empty part, as the packet always has one
    long got;
    while ((got = in.read(buffer.data(), buffer.size())) > 0)
        if (out.write(buffer.data(), static_cast<std::size_t>(got)) != got) return -1;
    return 0;
}

int write_banners(const DoorState& s) {
    const std::string gfiles = door_gfiles_dir(s);
    const std::string work = door_work_dir(s);
    const auto screen = [&](const char* base) {
        const std::string ans = gfiles + base + ".ans";
        if (s.ansi > 0 && can_open(ans)) return ans;
        return gfiles + base + ".msg";
    };
    if (copy_file(screen("welcome"), work + "hello") != 0) return -1;
    return copy_file(screen("logoff"), work + "goodbye");
}

int copy_bulletins(const DoorState& s, const DoorConfig& config) {
    const std::string work = door_work_dir(s);
    for (int i = 0; i < BULLETIN_COUNT; ++i) {
        const std::string source = door_bbs_path(s, config.bulletins[static_cast<std::size_t>(i)]);
        if (can_open(source) && copy_file(source, work + "blt-" + std::to_string(i) + ".x") != 0)
            return -1;
    }
    const std::string news = door_bbs_path(s, config.news_file);
    if (can_open(news) && copy_file(news, work + "bbsnews") != 0) return -1;
    return 0;
}

int write_newfiles(const DoorState& s, std::time_t now) {
    const uint32_t cut_off = static_cast<uint32_t>(start_of_day(now));
    const std::string data = door_data_dir(s);
    std::vector<DirectoryRecord> areas;
    {
        dos::File dirs;
        if (dirs.open(data + "DIRS.DAT", dos::OpenMode::read_only))
            areas =
                read_records<DirectoryRecord>(dirs, dirs_dat::RECORD_SIZE, dirs_dat::MAX_RECORDS);
    }
    dos::File out;
    if (!out.open(door_work_dir(s) + "NEWFILES.DAT", dos::OpenMode::create)) return -1;

    std::string text;
    add(text, "Corvidex: New Files Since Your Last Logon...\n\n");
    unsigned total_files = 0, total_new = 0;
    for (const DirectoryRecord& area : areas) {
        send_text(".");
        dos::File list;
        if (!list.open(data + area.file_name() + ".dir", dos::OpenMode::read_only)) continue;
        if (s.user.dsl < area.dsl() || !letters_match(area.required_access(), s.user.dir_access) ||
            s.user.age < area.min_age())
            continue;
        std::vector<UploadRecord> files =
            read_records<UploadRecord>(list, upload_record::RECORD_SIZE, 0x10000);
        if (files.empty()) continue;
        // A list cut short names no more files than it holds.
        std::size_t n = files[0].size() & 0xFFFFu;
        if (n > files.size() - 1) n = files.size() - 1;
        add(text, "%s: Contains %zu Files\n", area.name().c_str(), n);
        add(text, "=================================================\n");
        unsigned fresh = 0;
        for (std::size_t i = 1; i <= n; ++i) {
            const UploadRecord& f = files[i];
            if (f.date() <= cut_off) continue;
            std::string size = "N/A";
            if (can_open(door_bbs_path(s, area.path()) + without_blanks(f.file_name())))
                size = std::to_string((static_cast<uint64_t>(f.size()) + 1023) / 1024) + "K";
            add(text, "%s %5s %s\n", f.file_name().c_str(), size.c_str(), f.description().c_str());
            ++fresh;
        }
        add(text, "New Files: %u\n\n", fresh);
        total_new += fresh;
        total_files += static_cast<unsigned>(n);
    }
    add(text, "\nTotal Number of Downloadable Files : %u\n", total_files);
    add(text, "\nTotal Number of New Files : %u\n", total_new);
    return out.write(text.data(), text.size()) == static_cast<long>(text.size()) ? 0 : -1;
}

int write_newfiles(const DoorState& s) {
    return write_newfiles(s, door_clock::wall_now());
}
