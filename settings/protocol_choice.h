// SPDX-License-Identifier: Apache-2.0
// Transfer protocol and compression choice: display names and command templates, and the
// host's external-protocol list NEXTERN.DAT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct DoorState;

#include "host/nextern_dat.h"

struct ExternalProtocol {
    std::array<uint8_t, nextern_dat::RECORD_SIZE> bytes{};
    std::string description() const;
    std::string receive_command() const;
    std::string send_command() const;
};

enum class TransferDirection { SEND, RECEIVE };

// Protocol 1 and 2 are the built-in XMODEM and YMODEM of the transfer driver.
inline constexpr const char* XMODEM_SEND = "dsz port %2 speed %1 sx %3";
inline constexpr const char* XMODEM_RECEIVE = "dsz port %2 speed %1 rc %3";
inline constexpr const char* YMODEM_SEND = "dsz port %2 speed %1 sb %3";
inline constexpr const char* YMODEM_RECEIVE = "dsz port %2 speed %1 rb %3";

// "XMODEM", "YMODEM", the upper-cased NEXTERN.DAT description, or "NONE" (NEXTERN.DAT in the
// data directory of the run `s`).
std::string protocol_name(const DoorState& s, int protocol);

// The command template and display name of a protocol for a direction, with NEXTERN.DAT found in
// the data directory of the run `s`; false when the protocol does not exist.
bool transfer_template(const DoorState& s, int protocol, TransferDirection direction,
                       std::string& templ, std::string& name);

// A transfer template's %4: the leading digits of the connect speed text as an unsigned 16-bit
// number ("2400"; "KB" at the local keyboard gives "0").
std::string connect_speed(const std::string& speed_text);

// The start of a transfer of `file_name` with the protocol: shows "<NAME> Transfer" and makes
// its command from the run's port, COM port and connect speed; `name` is the protocol's display
// name. False when the protocol does not
// exist (nothing shown) or the command does not fit (a command cut to fit could name another
// file or program, so it is not run at all).
bool start_transfer(const DoorState& s, int protocol, TransferDirection direction,
                    const std::string& file_name, const std::string& speed_text,
                    std::string& command, std::string& name);

// The archiver entry's extension in upper case padded to 20 characters, or "NONE" when any of
// its first three characters is a blank (CONFIG.DAT's entries in s.host_config).
std::string archiver_display_name(const DoorState& s, int index);
