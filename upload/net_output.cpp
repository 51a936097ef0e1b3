// SPDX-License-Identifier: Apache-2.0
// Outbound network records for P0.NET and P1.NET, addressed from the host's node lists.
#include "upload/net_output.h"

#include <algorithm>
#include <functional>
#include <map>

#include "core/door_state.h"
#include "platform/dos_fs.h"
#include "platform/event_log.h"
#include "platform/text.h"

namespace {

// The whole of a small text file of the data directory; empty when it cannot be read.
std::string read_data_file(const std::string& data_dir, const std::string& name) {
    dos::File f;
    if (!f.open(data_dir + name, dos::OpenMode::read_only)) return {};
    // Node lists are a few lines; a runaway file is not read beyond what a list could use.
    constexpr std::size_t MAX_LIST_BYTES = 1 << 20;
    std::string text;
    (void)dos::read_whole(f, text, MAX_LIST_BYTES);
    return text;
}

// A node list, from the cache when one is given.
const std::string& node_list(const std::string& data_dir, const std::string& name, NetLists* lists,
                             std::string& own) {
    if (!lists) return own = read_data_file(data_dir, name);
    auto [at, added] = lists->texts.try_emplace(name);
    if (added) at->second = read_data_file(data_dir, name);
    return at->second;
}

// The records of BBSDATA.NET (the host's node count), from the cache when one is given.
std::size_t bbsdata_records(const std::string& data_dir, NetLists* lists) {
    if (lists && lists->bbsdata_records >= 0)
        return static_cast<std::size_t>(lists->bbsdata_records);
    std::size_t n = 0;
    dos::File f;
    if (f.open(data_dir + "BBSDATA.NET", dos::OpenMode::read_only) && f.length() > 0)
        n = static_cast<std::size_t>(f.length()) / BBSDATA_RECORD_SIZE;
    if (lists) lists->bbsdata_records = static_cast<int64_t>(n);
    return n;
}

uint16_t find_net_host(const std::string& data_dir, uint16_t own, const SubBoard& sub,
                       NetLists* lists);

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The leading digits of a word as a node number; -1 when there are none or the number does not
// fit 16 bits.
long word_number(std::string_view word) {
    const LeadingDigits n = leading_digits(word, 0xFFFF);
    return n.count == 0 || n.over ? -1 : static_cast<long>(n.value);
}

// Title, a zero byte, then the text: cut at NET_TEXT_LIMIT.
std::string outbound_text(const std::string& title, std::string_view text) {
    std::string out;
    std::size_t want = std::min<std::size_t>(title.size() + 1 + text.size(), NET_TEXT_LIMIT);
    out.reserve(want);
    out += title;
    out.push_back('\0');
    out.append(text.data(), text.size());
    out.resize(want);
    return out;
}

// Appends one record: header, node list and text in one write at the end of the file, which is
// changed in place (it may be a link into a spool, append-only, or owned by the network user).
HostResult append_record(HostTransaction& tx, const std::string& path, const NetHeader& header,
                         const std::vector<uint16_t>& nodes, std::string_view text) {
    if (tx.no_write()) return {};
    std::string record;
    record.reserve(header.bytes.size() + 2 * nodes.size() + text.size());
    record.append(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
    for (uint16_t n : nodes) {
        record.push_back(static_cast<char>(n & 0xFF));
        record.push_back(static_cast<char>(n >> 8));
    }
    record.append(text.data(), text.size());
    int h = -1;
    HostResult r = tx.open_append(path, h);
    if (!r.ok()) return r;
    return tx.append_record(h, record.data(), record.size());
}

HostResult run_alone(const DoorState& s,
                     const std::function<HostResult(HostTransaction&)>& change) {
    HostTransaction tx(door_host_context(s));
    HostResult r = tx.begin();
    if (r.ok()) r = change(tx);
    if (r.ok()) r = tx.commit();
    if (!r.ok()) event_log::write("network record not written: " + describe(r));
    return r;
}

}  // namespace

std::string p0_net_path(const DoorState& s) {
    return door_data_dir(s) + "P0.NET";
}
std::string p1_net_path(const DoorState& s) {
    return door_data_dir(s) + "P1.NET";
}

std::vector<uint16_t> node_numbers(std::string_view text) {
    std::vector<uint16_t> nodes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        long v = word_number(text.substr(start, i - start));
        if (v >= 0) nodes.push_back(static_cast<uint16_t>(v));
    }
    return nodes;
}

uint16_t find_net_host(const DoorState& s, const SubBoard& sub) {
    return find_net_host(door_data_dir(s), s.host_config.node_number(), sub, nullptr);
}

namespace {

uint16_t find_net_host(const std::string& data_dir, uint16_t own, const SubBoard& sub,
                       NetLists* lists) {
    long host = 0;
    std::string own_all;
    const std::string& all = node_list(data_dir, "NNALL.NET", lists, own_all);
    // Lines are taken in pieces of at most 119 characters, as the host's own tools read them.
    constexpr std::size_t PIECE = 119;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = std::min(all.size(), pos + PIECE);
        std::size_t nl = all.find('\n', pos);
        if (nl != std::string::npos && nl < end) end = nl + 1;
        std::string_view piece(all.data() + pos, end - pos);
        pos = end;

        std::string_view words[2];
        int found = 0;
        std::size_t i = 0;
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (found < 2 && i < piece.size()) {
            while (i < piece.size() && blank(piece[i])) ++i;
            std::size_t start = i;
            while (i < piece.size() && !blank(piece[i])) ++i;
            if (i > start) words[found++] = piece.substr(start, i - start);
        }
        if (found < 1 || word_number(words[0]) != sub.net_type()) continue;
        if (found == 2) {
            long v = word_number(words[1]);
            if (v >= 0) host = v;
        }
    }
    if (host == 0) {
        std::string own_list;
        for (uint16_t n : node_numbers(node_list(
                 data_dir, "NN" + std::to_string(sub.net_type()) + ".NET", lists, own_list)))
            if (n != own) {
                host = n;
                break;
            }
    }
    return static_cast<uint16_t>(host);
}

}  // namespace

void send_post_to_network(const DoorState& s, const PostHeader& post, const SubBoard& sub,
                          std::string_view text) {
    (void)run_alone(
        s, [&](HostTransaction& tx) { return send_post_to_network(s, tx, post, sub, text); });
}

HostResult send_post_to_network(const DoorState& s, HostTransaction& tx, const PostHeader& post,
                                const SubBoard& sub, std::string_view text, NetLists* lists) {
    // The lists are read where the change's files are, not from the current directory.
    const std::string& data_dir = tx.context().data_dir;
    // The subscriber list holds at most the host's node count plus 2, however long N<type>.NET is.
    std::size_t max_nodes = 2 + bbsdata_records(data_dir, lists);
    max_nodes = std::min<std::size_t>(max_nodes, 0xFFFF);  // the count is a 16-bit field
    const uint16_t own = s.host_config.node_number();

    NetHeader h;
    h.set_origin_node(post.owner_sys() != 0 ? post.owner_sys() : own);
    h.set_origin_user(post.owner_user());
    h.set_message_kind(NET_KIND_POST);
    h.set_message_subkind(sub.net_type());
    h.set_date(post.date());
    const std::string out = outbound_text(post.title(), text);
    h.set_text_length(static_cast<uint32_t>(out.size()));

    std::vector<uint16_t> nodes;
    std::string own_list;
    for (uint16_t n : node_numbers(
             node_list(data_dir, "N" + std::to_string(sub.net_type()) + ".NET", lists, own_list))) {
        if (n == own || n == post.owner_sys()) continue;
        if (nodes.size() >= max_nodes) break;
        nodes.push_back(n);
    }
    if (!nodes.empty()) {
        HostResult r = append_net_record(tx, h, &nodes, &out);
        if (!r.ok()) return r;
    }

    uint16_t host = find_net_host(data_dir, own, sub, lists);
    if (host != 0) {
        h.set_message_kind(NET_KIND_HOST_POST);
        h.set_dest_node(host);
        h.set_dest_user(0);
        return append_net_record(tx, h, nullptr, &out);
    }
    return {};
}

void append_net_record(const DoorState& s, NetHeader header, const std::vector<uint16_t>* nodes,
                       const std::string* text) {
    if (s.no_write) return;
    (void)run_alone(
        s, [&](HostTransaction& tx) { return append_net_record(tx, header, nodes, text); });
}

HostResult append_net_record(HostTransaction& tx, NetHeader header,
                             const std::vector<uint16_t>* nodes, const std::string* text) {
    static const std::vector<uint16_t> NO_NODES;
    const std::vector<uint16_t>& list = nodes ? *nodes : NO_NODES;
    if (nodes) header.set_dest_node(0);
    header.set_node_list_count(static_cast<uint16_t>(list.size()));
    std::string_view body;
    if (text)
        body = std::string_view(*text).substr(
            0, std::min<std::size_t>(header.text_length(), text->size()));
    header.set_text_length(static_cast<uint32_t>(body.size()));
    return append_record(tx, tx.context().data_dir + "P1.NET", header, list, body);
}

void send_mail_to_network(const DoorState& s, const MailHeader& mail, std::string_view text) {
    (void)run_alone(s,
                    [&](HostTransaction& tx) { return send_mail_to_network(s, tx, mail, text); });
}

HostResult send_mail_to_network(const DoorState& s, HostTransaction& tx, const MailHeader& mail,
                                std::string_view text) {
    NetHeader h;
    h.set_dest_node(mail.to_sys());
    h.set_dest_user(mail.to_user());
    h.set_origin_node(s.host_config.node_number());
    h.set_origin_user(mail.from_user());
    h.set_message_kind(NET_KIND_EMAIL);
    h.set_date(mail.date());
    const std::string out = outbound_text(mail.title(), text);
    h.set_text_length(static_cast<uint32_t>(out.size()));
    return append_record(tx, tx.context().data_dir + "P0.NET", h, {}, out);
}
