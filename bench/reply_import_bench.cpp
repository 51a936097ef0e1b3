// Figure 2: the import of the large reply packet (1,000 replies) against a plain loop that does
// the file operations the import must do for each reply: SUBS.DAT, STATUS.DAT, the post index,
// the block table and the blocks, the freed text of a full sub, the network packet.
#include "bench/reply_import_bench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <vector>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/host_records.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "tools/mkbbs/demo_bbs.h"
#include "tools/mkbbs/demo_reply.h"
#include "upload/post_reply.h"
#include "upload/reply_fingerprint.h"
#include "upload/reply_import.h"

namespace bench {

namespace {

using text_store::BLOCK_SIZE;
using text_store::BLOCK_TABLE_ENTRIES;
using text_store::TABLE_BYTES;

// What the plain loop knows of a sub, learnt once before it runs.
struct PlainSub {
    bool may_post = false;
    bool network = false;
    uint16_t net_type = 0;
    uint16_t max_posts = 0;
    int count = 0;
    std::deque<uint32_t> texts;  // first blocks, oldest first
    std::string index_path, store_path;
    std::vector<std::string> net_lists;  // the node lists a network post reads
};

std::string read_whole(const std::string& path, std::size_t limit) {
    std::string b(limit, '\0');
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t n = ::read(fd, b.data(), b.size());
    ::close(fd);
    b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return b;
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Stores `bytes` bytes in the lowest free blocks of a store, as the door's store does. Returns
// the first block.
uint32_t plain_write_text(const std::string& store, std::size_t bytes,
                          const std::vector<char>& data) {
    int fd = ::open(store.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    uint8_t table[TABLE_BYTES] = {};
    ssize_t got = ::pread(fd, table, sizeof table, 0);
    (void)got;
    const std::size_t needed = (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE;
    std::vector<int> taken;
    for (int b = 1; b < BLOCK_TABLE_ENTRIES && taken.size() < needed; ++b)
        if (get16(table + 2 * b) == 0) taken.push_back(b);
    for (std::size_t i = 0; i < taken.size();) {
        std::size_t j = i;
        while (j + 1 < taken.size() && taken[j + 1] == taken[j] + 1) ++j;
        const std::size_t run = (j - i + 1) * BLOCK_SIZE;
        if (::pwrite(fd, data.data(), run,
                     static_cast<off_t>(TABLE_BYTES + BLOCK_SIZE * taken[i])) < 0)
            break;
        i = j + 1;
    }
    for (std::size_t i = 0; i < taken.size(); ++i)
        put16(table + 2 * taken[i],
              static_cast<uint16_t>(i + 1 < taken.size() ? taken[i + 1] : 0xFFFF));
    ssize_t put = ::pwrite(fd, table, sizeof table, 0);
    (void)put;
    ::close(fd);
    return taken.empty() ? 0 : static_cast<uint32_t>(taken[0]);
}

void plain_delete_text(const std::string& store, uint32_t first) {
    int fd = ::open(store.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    uint8_t table[TABLE_BYTES] = {};
    ssize_t got = ::pread(fd, table, sizeof table, 0);
    (void)got;
    for (uint32_t b = first, steps = 0; b >= 1 && b < BLOCK_TABLE_ENTRIES && steps < 127; ++steps) {
        const uint32_t next = get16(table + 2 * b);
        put16(table + 2 * b, 0);
        b = next;
    }
    ssize_t put = ::pwrite(fd, table, sizeof table, 0);
    (void)put;
    ::close(fd);
}

struct PlainRun {
    int stored = 0;
};

// The caller's record of imported replies: this many earlier replies, all within the keeping time.
constexpr int EARLIER_FINGERPRINTS = 100000;

std::string record_path(const std::string& root) {
    char name[32];
    std::snprintf(name, sizeof name, "/%s/U%05d.FPR", FINGERPRINT_DIR, demo::CALLER_USER);
    return root + name;
}

bool write_earlier_fingerprints(const std::string& root) {
    std::string bytes(
        static_cast<std::size_t>(EARLIER_FINGERPRINTS) * fingerprint_layout::RECORD_SIZE, '\0');
    const std::time_t now = std::time(nullptr);
    uint64_t x = 0x243f6a8885a308d3ull;
    for (int i = 0; i < EARLIER_FINGERPRINTS; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const Fingerprint f{x, x ^ 0x9e3779b97f4a7c15ull};
        encode_fingerprint(reinterpret_cast<uint8_t*>(bytes.data()) +
                               static_cast<std::size_t>(i) * fingerprint_layout::RECORD_SIZE,
                           f, fingerprint_layout::KIND_REPLY, demo::CALLER_USER,
                           now - (EARLIER_FINGERPRINTS - i) * 60);
    }
    ::mkdir((root + "/" + FINGERPRINT_DIR).c_str(), 0755);
    return write_file(record_path(root), bytes);
}

PlainRun plain_import(const std::string& root, std::map<int, PlainSub> subs) {
    PlainRun run;
    const std::string data = root + "/DATA/";
    const std::string msg = read_whole(root + "/TEMP/MY_GREAT.MSG", 64 << 20);
    // The record of imported replies: read whole once, one 32-byte record appended per reply.
    const std::string record = read_whole(record_path(root), 64 << 20);
    const int record_fd = ::open(record_path(root).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    char fingerprint[fingerprint_layout::RECORD_SIZE] = {};
    std::vector<char> text(128 * 1024, 'x');
    std::vector<uint8_t> index(POST_INDEX_BYTES);
    for (std::size_t at = qwk::BLOCK_SIZE; at + qwk::BLOCK_SIZE <= msg.size();) {
        QwkHeader h;
        std::copy(msg.begin() + static_cast<long>(at),
                  msg.begin() + static_cast<long>(at + qwk::BLOCK_SIZE), h.bytes.begin());
        const long blocks = h.block_count();
        at += static_cast<std::size_t>(blocks < 1 ? 1 : blocks) * qwk::BLOCK_SIZE;
        const std::size_t text_bytes = static_cast<std::size_t>(blocks - 1) * qwk::BLOCK_SIZE + 160;

        read_whole(data + "SUBS.DAT", MAX_SUBS * subs_dat::RECORD_SIZE);
        auto it = subs.find(h.conference());
        if (it == subs.end() || !it->second.may_post) continue;
        PlainSub& s = it->second;

        int status_fd = ::open((data + "STATUS.DAT").c_str(), O_RDWR | O_CLOEXEC);
        uint8_t status[151] = {};
        ssize_t got = ::pread(status_fd, status, sizeof status, 0);
        int index_fd = ::open(s.index_path.c_str(), O_RDWR | O_CLOEXEC);
        got = ::pread(index_fd, index.data(), index.size(), 0);
        (void)got;

        s.texts.push_back(plain_write_text(s.store_path, text_bytes, text));
        const bool full = s.count + 1 >= s.max_posts;
        s.count = full ? s.count : s.count + 1;
        ssize_t put = ::pwrite(index_fd, index.data(),
                               static_cast<std::size_t>(s.count + 1) * post_header::RECORD_SIZE, 0);
        put = ::pwrite(status_fd, status, sizeof status, 0);
        (void)put;
        ::close(index_fd);
        ::close(status_fd);
        if (full) {
            plain_delete_text(s.store_path, s.texts.front());
            s.texts.pop_front();
        }
        if (s.network) {
            for (const std::string& list : s.net_lists) read_whole(list, 64 * 1024);
            int net =
                ::open((data + "P1.NET").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            put = ::write(net, text.data(), text_bytes + 24);
            ::close(net);
        }
        ssize_t noted = ::write(record_fd, fingerprint, sizeof fingerprint);
        (void)noted;
        ++run.stored;
    }
    if (record_fd >= 0) ::close(record_fd);
    return run;
}

// The subs as the plain loop sees them, with the door's own posting rule.
std::map<int, PlainSub> learn_subs(const std::string& root) {
    std::map<int, PlainSub> out;
    std::vector<SubBoard> subs;
    read_subs(subs);
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const SubBoard& sub = subs[i];
        PlainSub p;
        p.may_post = may_post(door, sub);
        p.network = is_network_sub(sub) && !(sub.anony() & ANONY_NET_VALIDATION);
        p.net_type = sub.net_type();
        p.max_posts = sub.max_posts();
        p.index_path = root + "/DATA/" + sub.file_name() + ".SUB";
        const std::string type = std::to_string(sub.net_type());
        for (const char* list : {"NNALL.NET", "NN#.NET", "BBSDATA.NET", "N#.NET"}) {
            std::string name = list;
            if (std::size_t at = name.find('#'); at != std::string::npos) name.replace(at, 1, type);
            p.net_lists.push_back(root + "/DATA/" + name);
        }
        p.store_path = root + "/MSGS/" + sub.file_name() + ".DAT";
        PostIndex index;
        if (read_post_index(sub, index) < 0) p.may_post = false;  // the door refuses these too
        p.count = index.count;
        for (int k = 1; k <= index.count; ++k)
            p.texts.push_back(
                MessageRef::from_bytes(index.records[static_cast<std::size_t>(k)].message())
                    .location);
        out[static_cast<int>(i)] = p;
    }
    return out;
}

uint32_t serial_of(const std::string& root) {
    const std::string s = read_file(root + "/DATA/STATUS.DAT");
    return s.size() >= 91 ? static_cast<uint32_t>(static_cast<uint8_t>(s[87]) |
                                                  static_cast<uint8_t>(s[88]) << 8 |
                                                  static_cast<uint8_t>(s[89]) << 16 |
                                                  static_cast<uint8_t>(s[90]) << 24)
                          : 0;
}

// The caller's archiver is not what is measured: its extract command becomes a no-op, and the
// reply message file is put where unpacking would leave it.
bool prepare_run(const std::string& pristine, const std::string& root) {
    if (!copy_tree(pristine, root) || write_large_reply(root + "/TEMP", 1) != 0 ||
        !write_earlier_fingerprints(root))
        return false;
    if (!load_door(root, demo::CALLER_USER)) return false;
    le::put_text(door.host_config.bytes.data(), config_dat::ARCHIVERS + config_dat::ARC_EXTRACT,
                 config_dat::ARC_COMMAND_LEN, "true");
    // The caller's level may post 20 a day, and a packet now counts against that: the benchmark's
    // caller may post every reply of it.
    le::put16(door.host_config.bytes.data(),
              config_dat::SL_LIMITS + door.user.sl * config_dat::SL_LIMITS_SIZE +
                  config_dat::SL_POSTS_PER_DAY,
              0xFFFF);
    return true;
}

}  // namespace

Figure reply_import_figure(int repetitions) {
    Figure fig{"2 reply import, 1,000 replies", "", "<= 1.3x baseline", false, ""};
    ScratchDir dir("import");
    const std::string pristine = dir.path() + "/pristine", root = dir.path() + "/bbs";
    DemoOptions options;
    if (dir.path().empty() || write_demo_bbs(pristine, options) != 0) {
        fig.measured = "fixture failed";
        return fig;
    }
    std::vector<double> door_s, plain_s;
    int door_stored = 0, plain_stored = 0;
    // CORVIDEX_BENCH_SIDE=door, plain or none runs one side (or only the set-up), so that a
    // system-call count (strace -c) can be taken of each: see bench/README.md.
    const std::string side = bench_side();
    for (int r = 0; r < repetitions; ++r) {
        if (!prepare_run(pristine, root)) {
            fig.measured = "fixture failed";
            return fig;
        }
        const uint32_t before = serial_of(root);
        double t0 = now_s();
        if (side.empty() || side == "door")
            reply_import(door, demo::CALLER_USER, door.start_dir, door.speed_text);
        double t1 = now_s();
        door_s.push_back(t1 - t0);
        door_stored = static_cast<int>(serial_of(root) - before);

        if (!prepare_run(pristine, root)) {
            fig.measured = "fixture failed";
            return fig;
        }
        const std::map<int, PlainSub> subs = learn_subs(root);
        t0 = now_s();
        if (side.empty() || side == "plain") plain_stored = plain_import(root, subs).stored;
        t1 = now_s();
        plain_s.push_back(t1 - t0);
    }
    const double door_m = median(door_s), plain_m = median(plain_s);
    const double ratio = door_m / plain_m;
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    fig.measured = text;
    fig.met = ratio <= 1.3 && door_stored == plain_stored;
    char detail[256];
    std::snprintf(
        detail, sizeof detail,
        "%d replies stored (baseline %d); door %.1f ms (%.0f replies/s), baseline %.1f ms",
        door_stored, plain_stored, door_m * 1e3, door_stored / door_m, plain_m * 1e3);
    fig.detail = detail;
    return fig;
}

}  // namespace bench
