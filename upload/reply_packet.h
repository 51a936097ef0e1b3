// SPDX-License-Identifier: Apache-2.0
// The reply packet: its names, the upload screen, receiving it over the caller's protocol,
// unpacking it with the caller's archiver, and opening the reply message file safely.
#pragma once

#include <cstdint>
#include <string>

struct DoorState;

// "The_Swam.REP" and "The_Swam.MSG" for the system name The Swamp BBS: the first 8 characters,
// blanks (and characters no DOS file name holds) made underscores, in the system name's own
// case: the same base as the QWK packet's and the BBS ID's.
std::string reply_packet_name(const std::string& system_name);
std::string reply_message_name(const std::string& system_name);

// The upload screen; ends with receive_reply_packet and passes its result on.
bool show_upload_screen(const DoorState& s, int protocol, const std::string& packet_name,
                        const std::string& speed_text);

// Runs the receive command of the caller's protocol (local mode runs nothing: the packet must
// already lie in the work directory). False when there is no such protocol; with log-off chosen
// the door then ends.
bool receive_reply_packet(const DoorState& s, int protocol, const std::string& packet_name,
                          const std::string& speed_text);

// With the work directory current: upper-cases packet_name and extracts the packet with the
// caller's archiver. True when the archiver reported success.
bool unpack_reply_packet(DoorState& s, std::string& packet_name, const std::string& start_dir);

// The reply message file, read-only. It is opened only as a regular file of the given (work)
// directory whose name matches without regard to case, never through a symbolic link, since
// the caller chose what the packet holds.
class ReplyFile {
  public:
    ReplyFile() = default;
    ~ReplyFile() { close(); }
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;

    // `name` (any letter case) in the directory `dir`: a regular file only, never through a link.
    bool open(const std::string& dir, const std::string& name);
    bool is_open() const { return fd_ >= 0; }
    void close();
    // Up to n bytes; fewer only at the end of the file. -1 on an error.
    long read(void* buf, std::size_t n);
    // Moves forward without reading; false past the end of the file.
    bool skip(int64_t n);
    // Back to the first byte, for a second pass.
    bool rewind();
    int64_t size() const { return size_; }
    int64_t position() const { return pos_; }

  private:
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t pos_ = 0;
};

// Opens the message file into `file`; shows the error and returns false when it is not there
// (with log-off chosen the door then ends).
bool open_reply_messages(const DoorState& s, const std::string& message_name, ReplyFile& file);
