// SPDX-License-Identifier: Apache-2.0
// Protocol and archiver names and the transfer command templates.
#include "settings/protocol_choice.h"

#include <cctype>

#include "core/console_io.h"
#include "core/door_state.h"
#include "host/le_bytes.h"
#include "platform/dos_fs.h"
#include "platform/text.h"
#include "settings/external_program.h"

namespace {

// Reads records 1..n of NEXTERN.DAT (n >= 1) and keeps the last; false when the file does not
// open or ends before record n.
bool read_protocol_record(const DoorState& s, int protocol, ExternalProtocol& rec) {
    int n = protocol - 2;
    if (n < 1) return false;
    dos::File f;
    // Read-only: the door never writes NEXTERN.DAT, and a list it may only read still counts.
    if (!f.open(door_data_dir(s) + "NEXTERN.DAT", dos::OpenMode::read_only)) return false;
    for (int i = 0; i < n; ++i) {
        rec.bytes.fill(0);
        if (f.read(rec.bytes.data(), rec.bytes.size()) <= 0) return false;
    }
    return true;
}

}  // namespace

std::string ExternalProtocol::description() const {
    return le::get_text(bytes.data(), nextern_dat::DESCRIPTION, nextern_dat::FIELD_LEN);
}
std::string ExternalProtocol::receive_command() const {
    return le::get_text(bytes.data(), nextern_dat::RECEIVE_COMMAND, nextern_dat::FIELD_LEN);
}
std::string ExternalProtocol::send_command() const {
    return le::get_text(bytes.data(), nextern_dat::SEND_COMMAND, nextern_dat::FIELD_LEN);
}

std::string protocol_name(const DoorState& s, int protocol) {
    if (protocol == 1) return "XMODEM";
    if (protocol == 2) return "YMODEM";
    ExternalProtocol rec;
    if (!read_protocol_record(s, protocol, rec)) return "NONE";
    return upper(rec.description());
}

bool transfer_template(const DoorState& s, int protocol, TransferDirection direction,
                       std::string& templ, std::string& name) {
    bool send = direction == TransferDirection::SEND;
    if (protocol == 1 || protocol == 2) {
        templ = protocol == 1 ? (send ? XMODEM_SEND : XMODEM_RECEIVE)
                              : (send ? YMODEM_SEND : YMODEM_RECEIVE);
        name = protocol == 1 ? "XMODEM" : "YMODEM";
        return true;
    }
    ExternalProtocol rec;
    if (!read_protocol_record(s, protocol, rec)) return false;
    templ = send ? rec.send_command() : rec.receive_command();
    name = upper(rec.description());
    return true;
}

std::string connect_speed(const std::string& speed_text) {
    return std::to_string(leading_digits_u16(speed_text));
}

std::string archiver_display_name(const DoorState& s, int index) {
    // A damaged record's index names no entry (the record would wrap it onto another one).
    if (index < 0 || index > 3) return "NONE";
    std::string name = upper(s.host_config.archiver_extension(index));
    name.resize(20, ' ');
    for (std::size_t i = 0; i < 3; ++i)
        if (name[i] == ' ') return "NONE";
    return name;
}

bool start_transfer(const DoorState& s, int protocol, TransferDirection direction,
                    const std::string& file_name, const std::string& speed_text,
                    std::string& command, std::string& name) {
    const std::string port_speed = std::to_string(s.port_speed);
    const std::string com_port(1, static_cast<char>('0' + s.host_config.com_port()));
    std::string templ;
    if (!transfer_template(s, protocol, direction, templ, name)) return false;
    send_text(upper(name));
    send_line(" Transfer");
    expand_template(command, templ, port_speed, com_port, file_name, connect_speed(speed_text), "");
    return command.size() <= TRANSFER_COMMAND_MAX;
}
