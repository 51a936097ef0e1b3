// SPDX-License-Identifier: Apache-2.0
// Receiving and unpacking the reply packet and opening its message file.
#include "upload/reply_packet.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/exit.h"
#include "core/packet_names.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/text.h"
#include "settings/external_program.h"
#include "settings/protocol_choice.h"

namespace {

// The entry of the current directory named `name` without regard to case: the exact spelling
// first, else the first match in sorted order. Empty when there is none.
std::string find_entry(int dir_fd, const std::string& name) {
    int fd = dup(dir_fd);
    if (fd < 0) return {};
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return {};
    }
    std::vector<std::string> matches;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        if (name == e->d_name) {
            closedir(d);
            return name;
        }
        matches.emplace_back(e->d_name);
    }
    closedir(d);
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

void show_not_found(const DoorState& s, const std::string& name, const char* what) {
    send_ansi(ansi::RESET);
    send_ansi(ansi::RED);
    send_line("");
    send_text("ERROR! ");
    send_ansi(ansi::CYAN);
    send_line(name + what);
    door_clock::pause_s(4);
    send_ansi(ansi::RESET);
    if (s.logoff_after) end_door(s);
}

// The exit codes that say why an archiver failed: the adapters' refusal of an archive beyond a
// reply packet's bounds (compat/unpack_limits.h), and unzip's "no matching files", which the
// zip adapter also gives when no member was safe to extract.
constexpr int ARCHIVE_TOO_LARGE = 75;
constexpr int NOTHING_EXTRACTED = 11;

bool is_regular_entry(const std::string& dir, const std::string& name) {
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    std::string found = find_entry(dir_fd, name);
    struct stat st;
    bool ok = !found.empty() && fstatat(dir_fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(st.st_mode);
    ::close(dir_fd);
    return ok;
}

// Why the unpacking failed, as the caller is told it after the packet name.
const char* unpack_failure(const std::string& work, const std::string& packet_name, int rc) {
    if (!is_regular_entry(work, packet_name)) return " Upload packet NOT FOUND.";
    if (rc == ARCHIVE_TOO_LARGE) return " Upload packet refused: too large for a reply packet.";
    if (rc == NOTHING_EXTRACTED) return " Upload packet holds nothing to import.";
    if (rc < 0) return " Upload packet could not be unpacked: the archiver did not run.";
    return " Upload packet is damaged or unreadable.";
}

// The caller has no usable protocol: nothing is received.
bool no_protocol(const DoorState& s) {
    send_ansi(ansi::RED);
    send_text("No Transfer Protocol - Transfer Aborted");
    door_clock::pause_s(2);
    send_ansi(ansi::RESET);
    if (s.logoff_after) end_door(s);
    return false;
}

}  // namespace

std::string reply_packet_name(const std::string& system_name) {
    return packet_base_name(system_name) + ".REP";
}
std::string reply_message_name(const std::string& system_name) {
    return packet_base_name(system_name) + ".MSG";
}

bool show_upload_screen(const DoorState& s, int protocol, const std::string& packet_name,
                        const std::string& speed_text) {
    send_ansi(ansi::RESET);
    clear_screen();
    send_title_box("                  Upload Messages through Corvidex/QWK                      ");
    send_title_box({
        {"      All Private Responses Will Be Imported As Personal E-Mail, All Other  ",
         ansi::BLUE},
        {"   Messages Will Be Treated As Public Posts. All Private Responses Will Be  ",
         ansi::BLUE},
        {"       Skipped Unless They Are In The Standard WWIV E-Mail TO Format:       ",
         ansi::BLUE},
        {"  #xxx or  #xxx@yyyy  Where xxx = User Number/ yyyy = Network Node Number   ",
         ansi::CYAN},
    });
    return receive_reply_packet(s, protocol, packet_name, speed_text);
}

bool receive_reply_packet(const DoorState& s, int protocol, const std::string& packet_name,
                          const std::string& speed_text) {
    send_ansi(ansi::YELLOW);
    std::string command, name;
    if (protocol < 1 || !start_transfer(s, protocol, TransferDirection::RECEIVE, packet_name,
                                        speed_text, command, name))
        return no_protocol(s);
    send_ansi(ansi::BLUE);
    send_text("Ready To Receive Upload Mail Packet: ");
    send_ansi(ansi::RED);
    send_line(packet_name);
    send_ansi(ansi::CYAN);
    send_line("> Beginning File Transmission, ^X to abort.");
    console::write("\nCurrent User Name = " + s.user.name + "\n");

    // A failed transfer shows up as the archiver not finding the packet.
    if (!s.local_mode) run_program(s, command, door_work_dir(s));
    send_ansi(ansi::RESET);
    return true;
}

bool unpack_reply_packet(DoorState& s, std::string& packet_name, const std::string& start_dir) {
    packet_name = upper(packet_name);
    // The caller's side may have kept another letter case; archivers on this system compare
    // names exactly, so a packet received as my_great.rep is given the name the door uses.
    int dir_fd = ::open(door_work_dir(s).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        std::string found = find_entry(dir_fd, packet_name);
        struct stat st;
        if (!found.empty() && found != packet_name &&
            fstatat(dir_fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            renameat(dir_fd, found.c_str(), dir_fd, packet_name.c_str());
        ::close(dir_fd);
    }

    send_ansi(ansi::CYAN);
    send_line("Generating .MSG Upload Packet From " + packet_name + ".");
    std::string command;
    expand_template(command, s.host_config.archiver_extract(s.door_user.compression()), packet_name,
                    "*.*", "", "", "");
    find_program(command, start_dir, door_work_dir(s));
    note_hidden_work_entries(s);
    const int rc = run_program(s, command, door_work_dir(s));
    if (rc == 0) return true;
    const char* why = unpack_failure(door_work_dir(s), packet_name, rc);
    event_log::write("Reply packet " + packet_name + " refused (archiver code " +
                     std::to_string(rc) + "):" + why);
    show_not_found(s, packet_name, why);
    return false;
}

bool ReplyFile::open(const std::string& dir, const std::string& name) {
    close();
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    std::string found = find_entry(dir_fd, name);
    // Non-blocking, so that a FIFO in the packet cannot hang the door before fstat tells.
    int fd = found.empty()
                 ? -1
                 : openat(dir_fd, found.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir_fd);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    size_ = st.st_size;
    pos_ = 0;
    return true;
}

void ReplyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = pos_ = 0;
}

long ReplyFile::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    auto* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd_, p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    pos_ += static_cast<int64_t>(got);
    return static_cast<long>(got);
}

bool ReplyFile::skip(int64_t n) {
    if (fd_ < 0 || n < 0 || n > size_ - pos_) return false;
    if (lseek(fd_, pos_ + n, SEEK_SET) < 0) return false;
    pos_ += n;
    return true;
}

bool ReplyFile::rewind() {
    if (fd_ < 0 || lseek(fd_, 0, SEEK_SET) < 0) return false;
    pos_ = 0;
    return true;
}

bool open_reply_messages(const DoorState& s, const std::string& message_name, ReplyFile& file) {
    if (!file.open(door_work_dir(s), message_name)) {
        event_log::write("Reply packet without its message file " + message_name);
        show_not_found(s, message_name, " Message File NOT FOUND.");
        return false;
    }
    send_line("");
    return true;
}
