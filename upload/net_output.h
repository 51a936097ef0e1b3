// SPDX-License-Identifier: Apache-2.0
// Outbound network records: network posts appended to P1.NET, network e-mail to P0.NET, and the
// host's node lists (N<type>.NET, NNALL.NET, NN<type>.NET, BBSDATA.NET) that address them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/email.h"
#include "host/host_files.h"
#include "host/le_bytes.h"
#include "host/message_base.h"

struct DoorState;

namespace net_header {
inline constexpr std::size_t SIZE = 24;
inline constexpr std::size_t DEST_NODE = 0;
inline constexpr std::size_t DEST_USER = 2;
inline constexpr std::size_t ORIGIN_NODE = 4;
inline constexpr std::size_t ORIGIN_USER = 6;
inline constexpr std::size_t MESSAGE_KIND = 8;
inline constexpr std::size_t MESSAGE_SUBKIND = 10;
inline constexpr std::size_t NODE_LIST_COUNT = 12;
inline constexpr std::size_t DATE = 14;
inline constexpr std::size_t TEXT_LENGTH = 18;
inline constexpr std::size_t PACKING_METHOD = 22;
static_assert(PACKING_METHOD + 2 == SIZE);
}  // namespace net_header

inline constexpr uint16_t NET_KIND_EMAIL = 2;
inline constexpr uint16_t NET_KIND_POST = 3;       // for a list of subscriber nodes
inline constexpr uint16_t NET_KIND_HOST_POST = 5;  // for the sub type's host node
inline constexpr uint32_t NET_TEXT_LIMIT = 32760;
// BBSDATA.NET: only the record count matters, it sizes the subscriber list.
inline constexpr std::size_t BBSDATA_RECORD_SIZE = 68;

struct NetHeader {
    std::array<uint8_t, net_header::SIZE> bytes{};

    uint16_t dest_node() const { return le::get16(bytes.data(), net_header::DEST_NODE); }
    uint16_t dest_user() const { return le::get16(bytes.data(), net_header::DEST_USER); }
    uint16_t origin_node() const { return le::get16(bytes.data(), net_header::ORIGIN_NODE); }
    uint16_t origin_user() const { return le::get16(bytes.data(), net_header::ORIGIN_USER); }
    uint16_t message_kind() const { return le::get16(bytes.data(), net_header::MESSAGE_KIND); }
    uint16_t message_subkind() const {
        return le::get16(bytes.data(), net_header::MESSAGE_SUBKIND);
    }
    uint16_t node_list_count() const {
        return le::get16(bytes.data(), net_header::NODE_LIST_COUNT);
    }
    uint32_t date() const { return le::get32(bytes.data(), net_header::DATE); }
    uint32_t text_length() const { return le::get32(bytes.data(), net_header::TEXT_LENGTH); }
    uint16_t packing_method() const { return le::get16(bytes.data(), net_header::PACKING_METHOD); }

    void set_dest_node(uint16_t v) { le::put16(bytes.data(), net_header::DEST_NODE, v); }
    void set_dest_user(uint16_t v) { le::put16(bytes.data(), net_header::DEST_USER, v); }
    void set_origin_node(uint16_t v) { le::put16(bytes.data(), net_header::ORIGIN_NODE, v); }
    void set_origin_user(uint16_t v) { le::put16(bytes.data(), net_header::ORIGIN_USER, v); }
    void set_message_kind(uint16_t v) { le::put16(bytes.data(), net_header::MESSAGE_KIND, v); }
    void set_message_subkind(uint16_t v) {
        le::put16(bytes.data(), net_header::MESSAGE_SUBKIND, v);
    }
    void set_node_list_count(uint16_t v) {
        le::put16(bytes.data(), net_header::NODE_LIST_COUNT, v);
    }
    void set_date(uint32_t v) { le::put32(bytes.data(), net_header::DATE, v); }
    void set_text_length(uint32_t v) { le::put32(bytes.data(), net_header::TEXT_LENGTH, v); }
    void set_packing_method(uint16_t v) { le::put16(bytes.data(), net_header::PACKING_METHOD, v); }
};

// File places in the data directory.
std::string p0_net_path(const DoorState& s);
std::string p1_net_path(const DoorState& s);

// Appends a post just stored in `sub` (a network sub) to P1.NET: once for its subscribers
// (N<type>.NET without this node and the author's node), once for the sub type's host node.
// `text` is the host text without its end byte. Writes nothing in no-write mode.
void send_post_to_network(const DoorState& s, const PostHeader& post, const SubBoard& sub,
                          std::string_view text);

// The host node of the sub's net_type: the last NNALL.NET line naming the type, else the first
// number of NN<type>.NET that is not this node; 0 when there is none.
uint16_t find_net_host(const DoorState& s, const SubBoard& sub);

// Appends e-mail for another node (mail.to_sys not 0) to P0.NET. No-write mode writes nothing.
void send_mail_to_network(const DoorState& s, const MailHeader& mail, std::string_view text);

// Appends one outbound record to P1.NET: the header, the node list (none: count 0) and the text
// (none: length 0); a list makes dest_node 0. text_length bytes of `text` are written. No-write
// mode writes nothing.
void append_net_record(const DoorState& s, NetHeader header, const std::vector<uint16_t>* nodes,
                       const std::string* text);

// The node lists one import reads once (N<type>.NET, NNALL.NET, NN<type>.NET and the size of
// BBSDATA.NET), rather than once per network post.
struct NetLists {
    std::map<std::string, std::string> texts;
    int64_t bbsdata_records = -1;  // not yet read
};

// The same within a change of the host's files: the record is appended in place under the
// file's lock, and a failure comes back so that the reply is not counted. The lists are read
// from the change's data directory, through `lists` when given.
HostResult send_post_to_network(const DoorState& s, HostTransaction& tx, const PostHeader& post,
                                const SubBoard& sub, std::string_view text,
                                NetLists* lists = nullptr);
HostResult send_mail_to_network(const DoorState& s, HostTransaction& tx, const MailHeader& mail,
                                std::string_view text);
HostResult append_net_record(HostTransaction& tx, NetHeader header,
                             const std::vector<uint16_t>* nodes, const std::string* text);

// Every run of decimal digits in `text` as a node number, in order; runs above 65535 are no node
// numbers and are skipped.
std::vector<uint16_t> node_numbers(std::string_view text);
