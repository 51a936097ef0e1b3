// SPDX-License-Identifier: Apache-2.0
// Figure 2 and the import rows of the scale table: the import of the large reply packet (1,000
// replies) against a plain loop that makes the same writes on files opened once and then syncs
// each file it changed once.
#include "bench/reply_import_bench.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_files.h"
#include "host/host_records.h"
#include "host/locks.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "tools/mkbbs/demo_bbs.h"
#include "tools/mkbbs/demo_reply.h"
#include "upload/net_output.h"
#include "upload/post_reply.h"
#include "upload/reply_fingerprint.h"
#include "upload/reply_import.h"
#include "upload/reply_text.h"

namespace bench {

namespace {

using text_store::BLOCK_SIZE;
using text_store::BLOCK_TABLE_ENTRIES;
using text_store::MAX_TEXT_BLOCKS;
using text_store::TABLE_BYTES;
constexpr std::size_t REC = post_header::RECORD_SIZE;
constexpr std::size_t USER_RECORD = 832;  // USER.LST's record in the demo's edition (64)

// What the plain loop is told of a sub before it runs: the posting rules are the door's, and
// what the files hold it reads itself, once, in the timed part.
struct PlainSub {
    bool may_post = false;
    bool network = false;
    uint16_t net_type = 0;
    uint16_t max_posts = 0;
    std::string index_path, store_path;
};

// A sub's files as the plain loop holds them: opened once, read once.
struct OpenSub {
    int index_fd = -1, store_fd = -1;
    std::vector<uint8_t> index;  // POST_INDEX_BYTES
    int count = 0;
    std::vector<uint16_t> table;  // BLOCK_TABLE_ENTRIES entries
    bool present = true;          // the store holds its table (false: made anew)
    bool touched = false;
};

// The whole of a file, in a buffer of its own size.
std::string read_whole(const std::string& path) {
    std::string b;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return b;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        b.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t n = ::pread(fd, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return b;
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The node numbers in a list's text (the same words the door takes).
std::vector<uint16_t> numbers_in(const std::string& text) {
    std::vector<uint16_t> out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        unsigned long v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
        if (v <= 0xFFFF) out.push_back(static_cast<uint16_t>(v));
    }
    return out;
}

// The caller's record of imported replies: this many earlier replies, all within the keeping time.
constexpr int DEFAULT_FINGERPRINTS = 100000;

std::string record_path(const std::string& root, int user) {
    char name[32];
    std::snprintf(name, sizeof name, "/%s/U%05d.FPR", FINGERPRINT_DIR, user);
    return root + name;
}

bool write_earlier_fingerprints(const std::string& root, int user, int count) {
    std::string bytes(static_cast<std::size_t>(count) * fingerprint_layout::RECORD_SIZE, '\0');
    const std::time_t now = std::time(nullptr);
    uint64_t x = 0x243f6a8885a308d3ull + static_cast<uint64_t>(user);
    for (int i = 0; i < count; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const Fingerprint f{x, x ^ 0x9e3779b97f4a7c15ull};
        // Spread over the last 60 days, the default keeping time being longer.
        encode_fingerprint(reinterpret_cast<uint8_t*>(bytes.data()) +
                               static_cast<std::size_t>(i) * fingerprint_layout::RECORD_SIZE,
                           f, fingerprint_layout::KIND_REPLY, user,
                           now - static_cast<std::time_t>(count - i) * (60 * 86400 / count + 1));
    }
    ::mkdir((root + "/" + FINGERPRINT_DIR).c_str(), 0755);
    return write_file(record_path(root, user), bytes);
}

// The earlier fingerprints as the plain loop keeps them: their 16 hash bytes in a flat table
// with open addressing (no check of a record's sum: that is the door's own format).
struct PlainSet {
    std::vector<uint64_t> slots;  // low, high pairs; 0,0 empty
    std::size_t mask = 0;
    void build(const std::string& bytes) {
        const std::size_t n = bytes.size() / fingerprint_layout::RECORD_SIZE;
        std::size_t size = 16;
        while (size < 2 * n) size *= 2;
        slots.assign(2 * size, 0);
        mask = size - 1;
        for (std::size_t i = 0; i < n; ++i) {
            uint64_t w[2];
            std::memcpy(
                w, bytes.data() + i * fingerprint_layout::RECORD_SIZE + fingerprint_layout::HASH,
                sizeof w);
            insert(w[0], w[1]);
        }
    }
    void insert(uint64_t lo, uint64_t hi) {
        for (std::size_t i = lo & mask;; i = (i + 1) & mask) {
            if (slots[2 * i] == lo && slots[2 * i + 1] == hi) return;
            if (slots[2 * i] == 0 && slots[2 * i + 1] == 0) {
                slots[2 * i] = lo;
                slots[2 * i + 1] = hi;
                return;
            }
        }
    }
    bool contains(uint64_t lo, uint64_t hi) const {
        for (std::size_t i = lo & mask;; i = (i + 1) & mask) {
            if (slots[2 * i] == lo && slots[2 * i + 1] == hi) return true;
            if (slots[2 * i] == 0 && slots[2 * i + 1] == 0) return false;
        }
    }
};

uint64_t plain_hash(const char* p, std::size_t n, uint64_t h) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 0x100000001b3ull;
    return h;
}

struct PlainKnowledge {
    std::map<int, PlainSub> subs;
    std::size_t fixed_length = 0;  // of a reply's text besides its body
    int user = demo::CALLER_USER;
    std::size_t user_record = 0;  // USER.LST's record size
};

struct PlainRun {
    int stored = 0;
};

// The plain loop: the archiver's command run once, every file opened once and read once (the
// packet, the caller's record of imported replies, SUBS.DAT, STATUS.DAT, each sub's index and block
// table, the node lists and the caller's USER.LST record), then per reply the writes the door's
// change makes (its blocks, their table entries, its index record and the count, the freed text of
// a full sub, STATUS.DAT's counters, the outbound records of a network sub, the reply's fingerprint
// record), then the packet's own record and the caller's record, and one fdatasync of each file
// changed.
PlainRun plain_import(const std::string& root, const std::string& work, const PlainKnowledge& k) {
    DoorState& door = door_state();
    PlainRun run;
    const std::string data = root + "/DATA/";
    // The archiver's extract command, which the door runs too (here `true`, as the door's is).
    pid_t archiver = -1;
    char name[] = "true";
    char* const args[] = {name, nullptr};
    if (posix_spawnp(&archiver, name, nullptr, nullptr, args, environ) != 0) return run;
    int code = 0;
    if (waitpid(archiver, &code, 0) != archiver || code != 0) return run;
    const std::string msg = read_whole(work + "/MY_GREAT.MSG");
    const std::string record = read_whole(record_path(root, k.user));
    PlainSet known;
    known.build(record);
    const int record_fd =
        ::open(record_path(root, k.user).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string subs_dat = read_whole(data + "SUBS.DAT");
    (void)subs_dat;
    const int status_fd = ::open((data + "STATUS.DAT").c_str(), O_RDWR | O_CLOEXEC);
    uint8_t status[151] = {};
    if (::pread(status_fd, status, sizeof status, 0) < 0) return run;
    int net_fd = -1;
    std::map<uint16_t, std::pair<std::vector<uint16_t>, uint16_t>> net;  // nodes, host by type
    const uint16_t own = door.host_config.node_number();
    std::map<int, OpenSub> open;
    bool made_store = false;
    std::vector<char> text(128 * 1024, 'x');
    std::string out;

    for (std::size_t at = qwk::BLOCK_SIZE; at + qwk::BLOCK_SIZE <= msg.size();) {
        QwkHeader h;
        std::memcpy(h.bytes.data(), msg.data() + at, qwk::BLOCK_SIZE);
        const long blocks = h.block_count();
        const char* body = msg.data() + at + qwk::BLOCK_SIZE;
        std::size_t body_len =
            static_cast<std::size_t>(blocks < 1 ? 0 : blocks - 1) * qwk::BLOCK_SIZE;
        at += static_cast<std::size_t>(blocks < 1 ? 1 : blocks) * qwk::BLOCK_SIZE;
        if (at > msg.size()) break;
        auto it = k.subs.find(h.conference());
        if (it == k.subs.end() || !it->second.may_post) continue;
        const PlainSub& s = it->second;
        const uint64_t lo = plain_hash(body, body_len,
                                       plain_hash(reinterpret_cast<const char*>(h.bytes.data()),
                                                  h.bytes.size(), 0xcbf29ce484222325ull));
        if (known.contains(lo, lo ^ 1)) continue;
        while (body_len > 0 && (body[body_len - 1] == ' ' || body[body_len - 1] == '\0'))
            --body_len;
        const std::size_t line_ends =
            static_cast<std::size_t>(std::count(body, body + body_len, static_cast<char>(0xE3)));
        const std::size_t text_bytes = k.fixed_length + body_len + line_ends + 1;

        OpenSub& o = open[it->first];
        if (o.index_fd < 0) {
            o.index_fd = ::open(s.index_path.c_str(), O_RDWR | O_CLOEXEC);
            o.index.assign(POST_INDEX_BYTES, 0);
            const ssize_t got = ::pread(o.index_fd, o.index.data(), o.index.size(), 0);
            o.count = got >= static_cast<ssize_t>(REC)
                          ? get16(o.index.data() + post_header::OWNER_USER)
                          : 0;
            o.store_fd = ::open(s.store_path.c_str(), O_RDWR | O_CLOEXEC);
            if (o.store_fd < 0) {
                // Made here: its directory is synced with the files, or a power cut could lose it.
                o.store_fd =
                    ::open(s.store_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                made_store = true;
            }
            uint8_t raw[TABLE_BYTES] = {};
            const ssize_t t = ::pread(o.store_fd, raw, sizeof raw, 0);
            o.table.assign(BLOCK_TABLE_ENTRIES, 0);
            for (int b = 0; b < BLOCK_TABLE_ENTRIES; ++b)
                o.table[static_cast<std::size_t>(b)] = get16(raw + 2 * b);
            o.present = t >= static_cast<ssize_t>(TABLE_BYTES);
            if (!o.present) {
                // A store made anew: the first blocks the index names stay taken.
                for (int p = 1; p <= o.count; ++p) {
                    const uint8_t* m =
                        o.index.data() + static_cast<std::size_t>(p) * REC + post_header::MESSAGE;
                    const uint32_t b = m[1] | m[2] << 8;
                    if (b >= 1 && b < static_cast<uint32_t>(BLOCK_TABLE_ENTRIES))
                        o.table[b] = 0xFFFF;
                }
            }
        }
        if (o.count >= POST_INDEX_MAX_POSTS) continue;

        // The text: the lowest free blocks, runs written whole, then their table entries.
        const std::size_t needed = (text_bytes + BLOCK_SIZE - 1) / BLOCK_SIZE;
        int taken[MAX_TEXT_BLOCKS];
        std::size_t n = 0;
        for (int b = 1; b < BLOCK_TABLE_ENTRIES && n < needed; ++b)
            if (o.table[static_cast<std::size_t>(b)] == 0) taken[n++] = b;
        if (n < needed) continue;
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i;
            while (j + 1 < n && taken[j + 1] == taken[j] + 1) ++j;
            if (::pwrite(o.store_fd, text.data(), (j - i + 1) * BLOCK_SIZE,
                         static_cast<off_t>(TABLE_BYTES +
                                            BLOCK_SIZE * static_cast<std::size_t>(taken[i]))) < 0)
                return run;
            i = j + 1;
        }
        uint8_t raw[TABLE_BYTES];
        for (std::size_t i = 0; i < n; ++i)
            o.table[static_cast<std::size_t>(taken[i])] =
                static_cast<uint16_t>(i + 1 < n ? taken[i + 1] : 0xFFFF);
        const bool fresh = !o.present;
        o.present = true;
        const int low = fresh ? 0 : taken[0], high = fresh ? BLOCK_TABLE_ENTRIES - 1 : taken[n - 1];
        for (int b = low; b <= high; ++b) put16(raw + 2 * b, o.table[static_cast<std::size_t>(b)]);
        if (::pwrite(o.store_fd, raw + 2 * low, static_cast<std::size_t>(2 * (high - low + 1)),
                     2 * low) < 0)
            return run;
        o.touched = true;

        // The index record, and in a full sub the oldest post not kept goes, its text freed.
        const int count = o.count;
        uint8_t* rec = o.index.data() + static_cast<std::size_t>(count + 1) * REC;
        std::memset(rec, 0, REC);
        std::memcpy(rec, h.bytes.data() + qwk::SUBJECT, 25);
        put16(rec + post_header::OWNER_USER, static_cast<uint16_t>(k.user));
        put32(rec + post_header::QSCAN_NUMBER,
              static_cast<uint32_t>(status[status_dat::QSCAN_SERIAL] |
                                    status[status_dat::QSCAN_SERIAL + 1] << 8));
        rec[post_header::MESSAGE] = text_store::STORAGE_BLOCKS;
        put32(rec + post_header::MESSAGE + 1, static_cast<uint32_t>(taken[0]));
        int first = count + 1, last = count + 1;
        if (count + 1 >= s.max_posts) {
            int pick = 1;
            for (int p = 1; p <= count + 1; ++p)
                if (!(o.index[static_cast<std::size_t>(p) * REC + post_header::STATUS] &
                      POST_KEEP)) {
                    pick = p;
                    break;
                }
            const uint8_t* m =
                o.index.data() + static_cast<std::size_t>(pick) * REC + post_header::MESSAGE;
            uint32_t b = m[1] | m[2] << 8;
            std::memmove(o.index.data() + static_cast<std::size_t>(pick) * REC,
                         o.index.data() + static_cast<std::size_t>(pick + 1) * REC,
                         static_cast<std::size_t>(count + 1 - pick) * REC);
            first = pick;
            last = count;
            int flow = BLOCK_TABLE_ENTRIES, fhigh = 0;
            for (int steps = 0; b >= 1 && b < static_cast<uint32_t>(BLOCK_TABLE_ENTRIES) &&
                                steps < MAX_TEXT_BLOCKS;
                 ++steps) {
                const uint16_t next = o.table[b];
                o.table[b] = 0;
                flow = std::min(flow, static_cast<int>(b));
                fhigh = std::max(fhigh, static_cast<int>(b));
                b = next;
            }
            if (fhigh >= flow) {
                for (int x = flow; x <= fhigh; ++x)
                    put16(raw + 2 * x, o.table[static_cast<std::size_t>(x)]);
                if (::pwrite(o.store_fd, raw + 2 * flow,
                             static_cast<std::size_t>(2 * (fhigh - flow + 1)), 2 * flow) < 0)
                    return run;
            }
        } else {
            o.count = count + 1;
        }
        put16(o.index.data() + post_header::OWNER_USER, static_cast<uint16_t>(o.count));
        if (last >= first &&
            ::pwrite(o.index_fd, o.index.data() + static_cast<std::size_t>(first) * REC,
                     static_cast<std::size_t>(last - first + 1) * REC,
                     static_cast<off_t>(static_cast<std::size_t>(first) * REC)) < 0)
            return run;
        if (::pwrite(o.index_fd, o.index.data() + post_header::OWNER_USER, 2,
                     post_header::OWNER_USER) < 0)
            return run;

        // STATUS.DAT's post count and serial, in one write.
        put16(status + status_dat::POST_COUNT,
              static_cast<uint16_t>(get16(status + status_dat::POST_COUNT) + 1));
        const uint32_t serial = static_cast<uint32_t>(status[status_dat::QSCAN_SERIAL] |
                                                      status[status_dat::QSCAN_SERIAL + 1] << 8 |
                                                      status[status_dat::QSCAN_SERIAL + 2] << 16 |
                                                      status[status_dat::QSCAN_SERIAL + 3] << 24) +
                                1;
        put32(status + status_dat::QSCAN_SERIAL, serial);
        if (::pwrite(status_fd, status + status_dat::POST_COUNT,
                     status_dat::QSCAN_SERIAL + 4 - status_dat::POST_COUNT,
                     status_dat::POST_COUNT) < 0)
            return run;

        if (s.network) {
            auto [lists, added] = net.try_emplace(s.net_type);
            if (added) {
                // The lists once for the import: subscribers, then the host (NNALL.NET, else the
                // first other node of NN<type>.NET).
                for (uint16_t x :
                     numbers_in(read_whole(data + "N" + std::to_string(s.net_type) + ".NET")))
                    if (x != own) lists->second.first.push_back(x);
                const std::vector<uint16_t> all = numbers_in(read_whole(data + "NNALL.NET"));
                for (std::size_t i = 0; i + 1 < all.size(); i += 2)
                    if (all[i] == s.net_type) lists->second.second = all[i + 1];
                if (lists->second.second == 0)
                    for (uint16_t x :
                         numbers_in(read_whole(data + "NN" + std::to_string(s.net_type) + ".NET")))
                        if (x != own) {
                            lists->second.second = x;
                            break;
                        }
                (void)read_whole(data + "BBSDATA.NET");
            }
            if (net_fd < 0)
                net_fd = ::open((data + "P1.NET").c_str(),
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            const std::size_t body_out = std::min<std::size_t>(26 + text_bytes, NET_TEXT_LIMIT);
            const std::vector<uint16_t>& nodes = lists->second.first;
            if (!nodes.empty()) {
                out.assign(24 + 2 * nodes.size() + body_out, 'x');
                if (::write(net_fd, out.data(), out.size()) < 0) return run;
            }
            if (lists->second.second != 0) {
                out.assign(24 + body_out, 'x');
                if (::write(net_fd, out.data(), out.size()) < 0) return run;
            }
        }
        uint8_t fp[fingerprint_layout::RECORD_SIZE] = {};
        std::memcpy(fp + fingerprint_layout::HASH, &lo, sizeof lo);
        if (::write(record_fd, fp, sizeof fp) < 0) return run;
        ++run.stored;
    }
    // The packet's own record, and the caller's USER.LST record with its counts.
    uint8_t fp[fingerprint_layout::RECORD_SIZE] = {};
    if (::write(record_fd, fp, sizeof fp) < 0) return run;
    const int users_fd = ::open((data + "USER.LST").c_str(), O_RDWR | O_CLOEXEC);
    std::vector<char> user(k.user_record);
    const off_t user_at = static_cast<off_t>(k.user_record * static_cast<std::size_t>(k.user));
    if (::pread(users_fd, user.data(), user.size(), user_at) < 0 ||
        ::pwrite(users_fd, user.data(), user.size(), user_at) < 0)
        return run;

    // One sync of each file changed.
    bool synced =
        ::fdatasync(record_fd) == 0 && ::fdatasync(status_fd) == 0 && ::fdatasync(users_fd) == 0;
    if (net_fd >= 0) synced = ::fdatasync(net_fd) == 0 && synced;
    for (auto& [sub, o] : open) {
        if (o.touched)
            synced = ::fdatasync(o.index_fd) == 0 && ::fdatasync(o.store_fd) == 0 && synced;
        ::close(o.index_fd);
        ::close(o.store_fd);
    }
    if (made_store) {
        const int dir = ::open((root + "/MSGS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        synced = dir >= 0 && ::fsync(dir) == 0 && synced;
        if (dir >= 0) ::close(dir);
    }
    if (!synced) run.stored = -1;
    for (int fd : {record_fd, status_fd, users_fd, net_fd})
        if (fd >= 0) ::close(fd);
    return run;
}

// What the plain loop is told of the subs, with the door's own posting rule.
PlainKnowledge learn(const std::string& root, int user) {
    DoorState& door = door_state();
    PlainKnowledge k;
    k.user = user;
    k.user_record = USER_RECORD;
    k.fixed_length = reply_text_parts(door, user).fixed_length();
    std::vector<SubBoard> subs;
    read_subs(door, subs);
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const SubBoard& sub = subs[i];
        PlainSub p;
        p.may_post = may_post(door, sub);
        p.network = is_network_sub(door, sub) && !(sub.anony() & ANONY_NET_VALIDATION);
        p.net_type = sub.net_type();
        p.max_posts = sub.max_posts();
        p.index_path = root + "/DATA/" + sub.file_name() + ".SUB";
        p.store_path = root + "/MSGS/" + sub.file_name() + ".DAT";
        PostIndex index;
        if (read_post_index(door, sub, index) < 0)
            p.may_post = false;  // the door refuses these too
        if (sub.storage_type() != text_store::STORAGE_BLOCKS) p.may_post = false;
        k.subs[static_cast<int>(i)] = p;
    }
    return k;
}

uint32_t serial_of(const std::string& root) {
    const std::string s = read_file(root + "/DATA/STATUS.DAT");
    return s.size() >= 91 ? static_cast<uint32_t>(static_cast<uint8_t>(s[87]) |
                                                  static_cast<uint8_t>(s[88]) << 8 |
                                                  static_cast<uint8_t>(s[89]) << 16 |
                                                  static_cast<uint8_t>(s[90]) << 24)
                          : 0;
}

int64_t store_bytes(const std::string& root) {
    return tree_bytes(root + "/MSGS", ".DAT");
}

// The node's caller and work directory: node 1 is the demo's caller in TEMP, node k > 1 a copy
// of that caller as USER.LST record USER_COUNT + k - 1, in TEMP<k>.
int node_user(int node) {
    return node <= 1 ? demo::CALLER_USER : demo::USER_COUNT + node - 1;
}
std::string node_work(const std::string& root, int node) {
    return root + (node <= 1 ? std::string("/TEMP") : "/TEMP" + std::to_string(node));
}

// A fresh copy of the BBS with `nodes` callers, each with a packet of its own in its work
// directory and `fingerprints` earlier replies in its record.
bool prepare_bbs(const std::string& pristine, const std::string& root, int fingerprints,
                 int nodes) {
    if (!copy_tree(pristine, root)) return false;
    std::string users = read_file(root + "/DATA/USER.LST");
    const std::size_t size = USER_RECORD;
    if (users.size() < size * (demo::CALLER_USER + 1)) return false;
    const std::string caller = users.substr(size * demo::CALLER_USER, size);
    users.resize(size * (demo::USER_COUNT + 1));
    for (int node = 2; node <= nodes; ++node) users += caller;
    if (!write_file(root + "/DATA/USER.LST", users)) return false;
    for (int node = 1; node <= nodes; ++node) {
        const std::string work = node_work(root, node);
        ::mkdir(work.c_str(), 0755);
        if (write_large_reply(work, static_cast<unsigned>(node)) != 0 ||
            !write_earlier_fingerprints(root, node_user(node), fingerprints))
            return false;
    }
    sync_tree(root);
    return true;
}

// The door state of one node's import: the caller's archiver is not what is measured (its
// extract command becomes a no-op, the reply message file is where unpacking leaves it).
bool load_node(const std::string& root, int node) {
    DoorState& door = door_state();
    if (!load_door(root, node_user(node))) return false;
    door.host_config.set_temp_dir(node_work(root, node) + "/");
    le::put_text(door.host_config.bytes.data(), config_dat::ARCHIVERS + config_dat::ARC_EXTRACT,
                 config_dat::ARC_COMMAND_LEN, "true");
    // The caller's level may post 20 a day, and a packet now counts against that: the
    // benchmark's caller may post every reply of it.
    le::put16(door.host_config.bytes.data(),
              config_dat::SL_LIMITS + door.user.sl * config_dat::SL_LIMITS_SIZE +
                  config_dat::SL_POSTS_PER_DAY,
              0xFFFF);
    return true;
}

struct ImportResult {
    bool ok = false;
    double door_s = 0, plain_s = 0;
    int door_stored = 0, plain_stored = 0;
    int64_t door_store_bytes = 0, plain_store_bytes = 0;
    long door_peak_kb = 0, plain_peak_kb = 0;
    double lock_wait_s = 0;  // summed over the nodes
    double busy_s = 0;       // the nodes' import times, summed
};

// One node's import, timed, in this process.
double door_import(const std::string& root, int node, double& waited) {
    DoorState& door = door_state();
    if (!load_node(root, node)) return -1;
    const double w0 = host_locks::waited_s();
    const double t0 = now_s();
    reply_import(door, door.user_number, door.start_dir, door.speed_text);
    const double t = now_s() - t0;
    waited = host_locks::waited_s() - w0;
    return t;
}

// Runs `nodes` imports at once, each in a process of its own started together; the wall time is
// from the start signal to the last one's end.
bool door_nodes(const std::string& root, int nodes, double& wall, double& waited, double& busy,
                long& peak_kb) {
    DoorState& door = door_state();
    int go[2], back[2];
    if (pipe2(go, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) return false;
    std::vector<pid_t> kids;
    malloc_trim(0);  // the children's peak is their own, not the set-up's
    for (int node = 1; node <= nodes; ++node) {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::close(go[1]);
            char c;
            double result[2] = {-1, 0};
            // The door's clock runs a million times fast here, its lock wait with it: a node
            // waits for the others' changes as long as a real one would (30 s).
            host_files::set_lock_wait_override(30e6);
            // Each node's state is loaded before the start, as a running door's is.
            if (load_node(root, node) && ::read(go[0], &c, 1) == 0) {
                const double w0 = host_locks::waited_s();
                const double t0 = now_s();
                reply_import(door, door.user_number, door.start_dir, door.speed_text);
                result[0] = now_s() - t0;
                result[1] = host_locks::waited_s() - w0;
            }
            if (::write(back[1], result, sizeof result) < 0) _exit(1);
            _exit(0);
        }
        kids.push_back(pid);
    }
    ::close(go[0]);
    ::close(back[1]);
    const double t0 = now_s();
    ::close(go[1]);  // every node starts now
    bool ok = true;
    waited = 0;
    busy = 0;
    peak_kb = 0;
    for (int i = 0; i < nodes; ++i) {
        double result[2];
        if (::read(back[0], result, sizeof result) != static_cast<ssize_t>(sizeof result) ||
            result[0] < 0)
            ok = false;
        else {
            busy += result[0];
            waited += result[1];
        }
    }
    wall = now_s() - t0;
    for (pid_t pid : kids) {
        int status = 0;
        struct rusage ru {};
        if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ok = false;
        peak_kb = std::max(peak_kb, ru.ru_maxrss);
    }
    ::close(back[0]);
    return ok;
}

// The plain loop of one node in a child process, for its peak memory; returns its time.
double plain_in_child(const std::string& root, int node, const PlainKnowledge& k, int& stored,
                      long& peak_kb) {
    int back[2];
    if (pipe2(back, O_CLOEXEC) != 0) return -1;
    malloc_trim(0);
    const pid_t pid = fork();
    if (pid == 0) {
        const double t0 = now_s();
        const PlainRun run = plain_import(root, node_work(root, node), k);
        double result[2] = {now_s() - t0, static_cast<double>(run.stored)};
        if (::write(back[1], result, sizeof result) < 0) _exit(1);
        _exit(0);
    }
    ::close(back[1]);
    double result[2] = {-1, 0};
    if (pid < 0 || ::read(back[0], result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result[0] = -1;
    ::close(back[0]);
    struct rusage ru {};
    int status = 0;
    if (pid > 0) wait4(pid, &status, 0, &ru);
    peak_kb = ru.ru_maxrss;
    stored = static_cast<int>(result[1]);
    return result[0];
}

// The median of `repetitions` runs of the door (in children when `in_child`, for the peak
// memory) and of the plain loop, each on a fresh copy of the BBS.
ImportResult measure_import(int repetitions, int fingerprints, int nodes, bool in_child) {
    ImportResult res;
    ScratchDir dir("import");
    const std::string pristine = dir.path() + "/pristine", root = dir.path() + "/bbs";
    DemoOptions options;
    door_state() = DoorState{};
    if (dir.path().empty() || write_demo_bbs(pristine, options) != 0) return res;
    std::vector<double> door_s, plain_s, waits, busy;
    // CORVIDEX_BENCH_SIDE=door, plain or none runs one side (or only the set-up), so that a
    // system-call count (strace -c) can be taken of each: see bench/README.md.
    const std::string side = bench_side();
    for (int r = 0; r < repetitions; ++r) {
        if (!prepare_bbs(pristine, root, fingerprints, nodes)) return res;
        const uint32_t before = serial_of(root);
        const int64_t bytes_before = store_bytes(root);
        double t = 0, waited = 0, summed = 0;
        if (side.empty() || side == "door") {
            if (in_child || nodes > 1) {
                if (!door_nodes(root, nodes, t, waited, summed, res.door_peak_kb)) return res;
            } else {
                t = summed = door_import(root, 1, waited);
            }
        }
        door_s.push_back(t);
        waits.push_back(waited);
        busy.push_back(summed);
        res.door_stored = static_cast<int>(serial_of(root) - before);
        res.door_store_bytes = store_bytes(root) - bytes_before;

        if (!prepare_bbs(pristine, root, fingerprints, nodes)) return res;
        t = 0;
        res.plain_stored = 0;
        const int64_t plain_before = store_bytes(root);
        if (side.empty() || side == "plain") {
            // The nodes' changes are made one after another under the journal's lock, so the
            // plain loops run one after another too.
            for (int node = 1; node <= nodes; ++node) {
                if (!load_node(root, node)) return res;
                const PlainKnowledge k = learn(root, node_user(node));
                int stored = 0;
                if (in_child || nodes > 1) {
                    const double one = plain_in_child(root, node, k, stored, res.plain_peak_kb);
                    if (one < 0) return res;
                    t += one;
                } else {
                    const double t0 = now_s();
                    stored = plain_import(root, node_work(root, node), k).stored;
                    t += now_s() - t0;
                }
                res.plain_stored += stored;
            }
        }
        res.plain_store_bytes = store_bytes(root) - plain_before;
        plain_s.push_back(t);
    }
    res.door_s = median(door_s);
    res.plain_s = median(plain_s);
    res.lock_wait_s = median(waits);
    res.busy_s = median(busy);
    res.ok = true;
    return res;
}

}  // namespace

Figure reply_import_figure(int repetitions) {
    Figure fig{"2 reply import, 1,000 replies", "", "<= 1.5x baseline", false, ""};
    const ImportResult r = measure_import(repetitions, DEFAULT_FINGERPRINTS, 1, false);
    if (!r.ok) {
        fig.measured = "fixture failed";
        return fig;
    }
    const double ratio = r.door_s / r.plain_s;
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    fig.measured = text;
    fig.met = ratio <= 1.5 && r.door_stored == r.plain_stored;
    char detail[320];
    std::snprintf(detail, sizeof detail,
                  "%d replies stored (baseline %d), %.1f KB of text stores grown (baseline "
                  "%.1f KB); door %.1f ms (%.0f replies/s), baseline %.1f ms",
                  r.door_stored, r.plain_stored, static_cast<double>(r.door_store_bytes) / 1e3,
                  static_cast<double>(r.plain_store_bytes) / 1e3, r.door_s * 1e3,
                  r.door_stored / r.door_s, r.plain_s * 1e3);
    fig.detail = detail;
    return fig;
}

namespace {

// A scale row of one import measurement: both sides' times and peaks, whole when both stored
// every reply.
ScaleRow import_row(const char* group, int size, const ImportResult& r) {
    ScaleRow row;
    row.group = group;
    row.size = std::to_string(size);
    row.ok = r.ok && r.door_stored == r.plain_stored;
    row.seconds = r.door_s;
    row.baseline_seconds = r.plain_s;
    row.peak_kb = r.door_peak_kb;
    row.baseline_peak_kb = r.plain_peak_kb;
    return row;
}

}  // namespace

std::vector<ScaleRow> import_scale_rows(int repetitions) {
    std::vector<ScaleRow> rows;
    for (int fingerprints : {1000, 10000, 100000, 1000000}) {
        const ImportResult r = measure_import(repetitions, fingerprints, 1, true);
        ScaleRow row = import_row("fingerprints", fingerprints, r);
        row.note = "import of 1,000 replies";
        rows.push_back(row);
    }
    for (int nodes : {1, 2, 4, 8}) {
        const ImportResult r = measure_import(repetitions, DEFAULT_FINGERPRINTS, nodes, true);
        ScaleRow row = import_row("nodes", nodes, r);
        char note[128];
        std::snprintf(note, sizeof note,
                      "%d x 1,000 replies; waiting for locks %.0f%% of the nodes' time", nodes,
                      r.busy_s > 0 ? 100.0 * r.lock_wait_s / r.busy_s : 0.0);
        row.note = note;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace bench
