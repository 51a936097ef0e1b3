// SPDX-License-Identifier: Apache-2.0
// Figure 7: the commit after a download (the caller's packed mail freed in EMAIL.DAT, its texts
// freed unless shared, a read notice per local sender) at EMAIL.DAT sizes of 10^3 to 10^6
// records, against a plain loop that makes exactly the same record changes in place: one pass
// of reads over EMAIL.DAT, the freed records written, the same blocks freed in one write of the
// block table, the same notices in one write, the same senders flagged, and one fsync per
// changed file.
#include "bench/commit_bench.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/console_io.h"
#include "core/door_state.h"
#include "download/commit.h"
#include "host/edition.h"
#include "host/email.h"
#include "host/host_records.h"
#include "host/host_user.h"
#include "host/text_store.h"
#include "tools/mkbbs/demo_bbs.h"

namespace bench {

namespace {

using text_store::BLOCK_SIZE;
using text_store::BLOCK_TABLE_ENTRIES;
using text_store::TABLE_BYTES;

// One size to measure. The same row drives the fixture, both commits and the printed labels.
struct Row {
    std::size_t records;
    std::size_t mails;  // the caller's
    bool shared;        // ten of the caller's mails to a text
};

// Within a group of equal mails the record count grows tenfold, which shows the cost of passing
// over EMAIL.DAT; between groups the number of freed mails changes. The shared rows spread 10000
// mails over 1000 texts.
constexpr Row ROWS[] = {
    {1000, 54, false},      {10000, 54, false},    {100000, 54, false},
    {1000000, 54, false},   {10000, 2047, false},  {100000, 2047, false},
    {1000000, 2047, false}, {100000, 10000, true}, {1000000, 10000, true},
};

constexpr std::size_t REC = email_dat::RECORD_SIZE;
constexpr std::size_t READ_RECORDS = 640;  // 64,000 bytes a read, as the door reads

// The first block of the caller's k-th mail's text, and the blocks other users' mail names: the
// caller's texts are freed unless they lie in that pool.
uint32_t caller_block(const Row& row, std::size_t k) {
    // Block numbers start at 1. In a shared row mails 0, 1000, 2000 and so on up to 9000 all name
    // block 1; otherwise mail k has block k + 1 to itself.
    return static_cast<uint32_t>(1 + (row.shared ? k % 1000 : k));
}
uint32_t pool_first(const Row& row) {
    // With 54 mails or shared texts the pool starts right after the caller's last block, so none
    // of the caller's texts is held by others. With 2047 mails it starts at 2001, so the caller's
    // texts from there up can also be named by staying mail and must then survive the commit.
    return row.shared ? 1001 : row.mails == 54 ? 55 : 2001;
}

// Builds a record from its indexes alone, so the same row gives the same bytes each time. The
// number in the title and date sets records apart, which matters because the plain commit
// recognises packed mail by its whole contents. `k` counts the caller's mails and plays no part in
// other users' records.
MailHeader make_record(const Row& row, std::size_t i, bool callers, std::size_t k) {
    static const uint16_t senders[] = {demo::SYSOP_USER, demo::LOW_USER, demo::NO_POST_USER,
                                       demo::PROPER_CASE_USER};
    MailHeader h;
    h.set_title("Mail " + std::to_string(i));
    h.set_date(1700000000u + static_cast<uint32_t>(i));
    if (callers) {
        h.set_from_user(senders[k % 4]);
        // Every fifth mail (k = 4, 9, 14) comes from another system, which exercises the case
        // without a read notice.
        h.set_from_sys(k % 5 == 4 ? 77 : 0);
        // Mails k = 3, 10, 17 and so on carry the flag that selects the notice text without the
        // caller's name.
        h.set_anony(k % 7 == 3 ? MAIL_HIDE_READER : 0);
        h.set_to_user(demo::CALLER_USER);
        h.set_message({text_store::STORAGE_BLOCKS, caller_block(row, k)});
        return h;
    }
    h.set_from_user(demo::CALLER_USER);
    h.set_to_user(senders[i % 4]);
    const uint32_t first = pool_first(row);
    // Other users' mail cycles through the blocks from the pool's first to the table's last.
    h.set_message({text_store::STORAGE_BLOCKS,
                   first + static_cast<uint32_t>(i % (BLOCK_TABLE_ENTRIES - first))});
    if (i % 50 == 7) free_mail_header(h);  // freed by the host earlier
    return h;
}

// What one row's runs start from. `positions` and `packed` run in parallel: packed[k] is the
// record stored at positions[k], and restore() relies on that pairing.
struct Fixture {
    std::string root;
    std::vector<std::size_t> positions;  // of the caller's mail
    std::vector<MailHeader> packed;      // the caller's mail, as the scan packed it
    std::string table, smw, users;       // as they were, for the next run
};

// A short write counts as failure; there is no retry for the remainder.
bool write_all(int fd, const void* p, std::size_t n, off_t at) {
    return ::pwrite(fd, p, n, at) == static_cast<ssize_t>(n);
}

// EMAIL.DAT streamed a megabyte at a time, and a full e-mail store of one-block texts.
bool build_fixture(const Row& row, Fixture& fx) {
    fx.positions.clear();
    fx.packed.clear();
    // Spreads the caller's mail evenly, half a step in from the start. For 1000 records and 54
    // mails the step is 18, so the positions are 9, 27, 46 and so on up to 990. They rise strictly
    // because each row has more records than mails.
    for (std::size_t k = 0; k < row.mails; ++k)
        fx.positions.push_back(k * row.records / row.mails + row.records / row.mails / 2);
    const int fd = ::open((fx.root + "/DATA/EMAIL.DAT").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string out;
    std::size_t next = 0;
    bool ok = true;
    for (std::size_t i = 0; i < row.records && ok; ++i) {
        // As the positions rise, one cursor is enough to tell whether record i is the caller's.
        const bool mine = next < fx.positions.size() && fx.positions[next] == i;
        const MailHeader h = make_record(row, i, mine, next);
        if (mine) {
            fx.packed.push_back(h);
            ++next;
        }
        out.append(reinterpret_cast<const char*>(h.bytes.data()), REC);
        // The second condition writes out the last, partly filled piece.
        if (out.size() >= (1u << 20) || i + 1 == row.records) {
            ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
            out.clear();
        }
    }
    ::close(fd);
    if (!ok) return false;

    std::string store(static_cast<std::size_t>(text_store::MAX_STORE_BYTES), '\0');
    // Each entry from 1 up is marked used with a value that is no block number, so every text's
    // chain is one block long. Entry 0 stays zero.
    for (int b = 1; b < BLOCK_TABLE_ENTRIES; ++b) {
        store[2 * static_cast<std::size_t>(b)] = '\xFF';
        store[2 * static_cast<std::size_t>(b) + 1] = '\xFF';
        // Block b lies b whole blocks after the table, so the space for block 0 exists although no
        // text uses it.
        char* block = store.data() + TABLE_BYTES + static_cast<std::size_t>(b) * BLOCK_SIZE;
        const int n = std::snprintf(block, BLOCK_SIZE, "The text of block %d.\r\n", b);
        // The end mark replaces the terminating zero that snprintf put after the text.
        block[n] = static_cast<char>(text_store::TEXT_END);
    }
    // Kept in memory so that restore() can undo a run without copying the whole tree again.
    fx.table = store.substr(0, TABLE_BYTES);
    fx.smw = read_file(fx.root + "/DATA/SMW.DAT");
    fx.users = read_file(fx.root + "/DATA/USER.LST");
    return write_file(fx.root + "/MSGS/EMAIL.DAT", store);
}

// Puts back what a run changed: the caller's records, the block table, SMW.DAT and USER.LST.
bool restore(const Fixture& fx) {
    // The records go back one by one at their own offsets, which spares rewriting up to a million
    // records between runs. Of the message store just the table is put back, so this holds as long
    // as a commit leaves the text blocks themselves alone.
    const int fd = ::open((fx.root + "/DATA/EMAIL.DAT").c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (std::size_t k = 0; ok && k < fx.positions.size(); ++k)
        ok = write_all(fd, fx.packed[k].bytes.data(), REC,
                       static_cast<off_t>(fx.positions[k] * REC));
    if (fd >= 0) ::close(fd);
    const int sfd = ::open((fx.root + "/MSGS/EMAIL.DAT").c_str(), O_WRONLY | O_CLOEXEC);
    ok = ok && sfd >= 0 && write_all(sfd, fx.table.data(), fx.table.size(), 0);
    if (sfd >= 0) ::close(sfd);
    // Writing these two files whole also cuts off notices that a run appended.
    return ok && write_file(fx.root + "/DATA/SMW.DAT", fx.smw) &&
           write_file(fx.root + "/DATA/USER.LST", fx.users);
}

// Counts of the plain side's work; the texts and notices are printed with the figure to show how
// much each size involves.
struct PlainResult {
    std::size_t freed_records = 0, freed_texts = 0, notices = 0;
};

// CORVIDEX_BENCH_FSYNC=0 leaves the baseline's flushes out, to set the door against the plain
// changes alone while its own host files layer does not flush.
void flush(int fd) {
    // The environment is read once, at the first call. Flushing is on unless the value is exactly
    // "0".
    static const bool wanted = [] {
        const char* v = std::getenv("CORVIDEX_BENCH_FSYNC");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    if (wanted) fsync(fd);
}

// Reads a little-endian value byte by byte, so the pointer needs no alignment: bytes 34 12 (hex)
// give 0x1234.
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The plain loop: the same identification (the packed records by their bytes, the texts a staying
// mail names by first block) and the same changes, each file written in place, then flushed once.
PlainResult plain_commit(const std::string& root, const std::vector<MailHeader>& packed_mail,
                         const std::string& named, const std::string& hidden) {
    PlainResult res;
    // Maps a record's full bytes to the number of packed copies, so two identical packed mails
    // free two records and a third copy in the file stays.
    std::unordered_map<std::string, int> packed;
    std::vector<bool> packed_texts(BLOCK_TABLE_ENTRIES), kept(BLOCK_TABLE_ENTRIES);
    for (const MailHeader& m : packed_mail) {
        ++packed[std::string(reinterpret_cast<const char*>(m.bytes.data()), REC)];
        // The location is used as an index without a range check, so the packed mail passed in
        // must name blocks inside the table, as the fixture's does.
        packed_texts[m.message().location] = true;
    }
    const int fd = ::open((root + "/DATA/EMAIL.DAT").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return res;
    struct Doomed {
        std::size_t record;
        MailHeader header;
    };
    // Records to free are gathered during the pass and written after it. Whether a text can go is
    // known only at the end, since the last record may still name it.
    std::vector<Doomed> doomed;
    std::vector<uint8_t> piece(READ_RECORDS * REC);
    for (std::size_t first = 0;; first += READ_RECORDS) {
        const ssize_t got =
            ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(first * REC));
        if (got <= 0) break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / REC; ++i) {
            const uint8_t* p = piece.data() + i * REC;
            const uint16_t to_sys = get16(p + email_dat::TO_SYS),
                           to_user = get16(p + email_dat::TO_USER);
            // A record addressed to nobody is a free slot; its leftover message reference must not
            // keep a text alive.
            if (to_sys == 0 && to_user == 0) continue;
            if (to_sys == 0 && to_user == demo::CALLER_USER) {
                auto it = packed.find(std::string(reinterpret_cast<const char*>(p), REC));
                if (it != packed.end() && it->second > 0) {
                    // Uses up one packed copy, so the match count cannot exceed what was packed.
                    --it->second;
                    Doomed d{first + i, {}};
                    std::memcpy(d.header.bytes.data(), p, REC);
                    doomed.push_back(d);
                    continue;
                }
            }
            // Reached by mail that stays, including the caller's own mail that was not packed.
            // Marking is limited to texts the packed mail names, as no others are candidates for
            // freeing.
            const MessageRef ref = MessageRef::from_bytes(p + email_dat::MESSAGE);
            if (ref.storage_type == text_store::STORAGE_BLOCKS &&
                ref.location < BLOCK_TABLE_ENTRIES && packed_texts[ref.location])
                kept[ref.location] = true;
        }
        // A short read means the end of the file, which saves one more read that would return
        // nothing.
        if (static_cast<std::size_t>(got) < piece.size()) break;
    }
    for (const Doomed& d : doomed) {
        MailHeader gone = d.header;
        free_mail_header(gone);
        if (!write_all(fd, gone.bytes.data(), REC, static_cast<off_t>(d.record * REC))) break;
        ++res.freed_records;
    }
    if (!doomed.empty()) flush(fd);
    ::close(fd);
    // Without a freed record there is no text, notice or flag to change, so the other files are
    // not opened.
    if (doomed.empty()) return res;

    const int sfd = ::open((root + "/MSGS/EMAIL.DAT").c_str(), O_RDWR | O_CLOEXEC);
    if (sfd >= 0) {
        uint8_t table[TABLE_BYTES];
        if (::pread(sfd, table, sizeof table, 0) == static_cast<ssize_t>(sizeof table)) {
            // The bounds start crossed, so that highest >= lowest holds only once a block has been
            // freed.
            int lowest = BLOCK_TABLE_ENTRIES, highest = 0;
            std::vector<bool> freed(BLOCK_TABLE_ENTRIES);
            for (const Doomed& d : doomed) {
                const uint32_t first = d.header.message().location;
                // `kept` protects texts that staying mail still names; `freed` makes sure a text
                // shared by ten freed mails is released and counted once.
                if (first >= BLOCK_TABLE_ENTRIES || kept[first] || freed[first]) continue;
                freed[first] = true;
                ++res.freed_texts;
                // Follows the chain until a value that is no block number. The step limit ends the
                // walk even if the table holds a loop.
                for (uint32_t b = first, steps = 0;
                     b >= 1 && b < BLOCK_TABLE_ENTRIES && steps < 127; ++steps) {
                    // The link has to be read before the next line clears the entry.
                    const uint32_t next = get16(table + 2 * b);
                    table[2 * b] = table[2 * b + 1] = 0;
                    lowest = std::min(lowest, static_cast<int>(b));
                    highest = std::max(highest, static_cast<int>(b));
                    b = next;
                }
            }
            // Writes the span from the lowest to the highest freed entry, two bytes each: blocks 1
            // to 54 give 108 bytes at offset 2. Entries in between that were not freed go back
            // unchanged.
            if (highest >= lowest &&
                write_all(sfd, table + 2 * lowest,
                          static_cast<std::size_t>(2 * (highest - lowest + 1)), 2 * lowest))
                flush(sfd);
        }
        ::close(sfd);
    }

    // The notices from the slot after SMW.DAT's last used record, in one write.
    std::string notices;
    // One flag for each 16-bit user number, so any sender can serve as an index and several mails
    // from one sender cause a single update.
    std::vector<bool> flag(0x10000);
    for (const Doomed& d : doomed) {
        // Senders on other systems have no record in this USER.LST, so they get neither a notice
        // nor a flag.
        if (d.header.from_sys() != 0) continue;
        ShortMessage m;
        m.set_text(std::string_view((d.header.anony() & MAIL_HIDE_READER) ? hidden : named)
                       .substr(0, smw_dat::TEXT_LEN - 1));
        m.set_to_user(d.header.from_user());
        notices.append(reinterpret_cast<const char*>(m.bytes.data()), smw_dat::RECORD_SIZE);
        flag[d.header.from_user()] = true;
        ++res.notices;
    }
    const int mfd = ::open((root + "/DATA/SMW.DAT").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mfd >= 0 && !notices.empty()) {
        struct stat st {};
        fstat(mfd, &st);
        std::size_t count = static_cast<std::size_t>(st.st_size) / smw_dat::RECORD_SIZE, slot = 0;
        std::vector<uint8_t> back(256 * smw_dat::RECORD_SIZE);
        // Searches backwards in pieces of up to 256 records for the last one with an addressee.
        // `slot` becomes its index plus one. With 300 records and the last used at index 40, the
        // piece 44 to 299 finds nothing and the piece 0 to 43 gives slot 41. An empty file leaves
        // slot 0.
        while (count > 0 && slot == 0) {
            const std::size_t from = count > 256 ? count - 256 : 0;
            if (::pread(mfd, back.data(), (count - from) * smw_dat::RECORD_SIZE,
                        static_cast<off_t>(from * smw_dat::RECORD_SIZE)) < 0)
                break;
            for (std::size_t i = count; i > from && slot == 0; --i) {
                const uint8_t* p = back.data() + (i - 1 - from) * smw_dat::RECORD_SIZE;
                if (get16(p + smw_dat::TO_SYS) != 0 || get16(p + smw_dat::TO_USER) != 0) slot = i;
            }
            count = from;
        }
        if (write_all(mfd, notices.data(), notices.size(),
                      static_cast<off_t>(slot * smw_dat::RECORD_SIZE)))
            flush(mfd);
    }
    if (mfd >= 0) ::close(mfd);

    const int ufd = ::open((root + "/DATA/USER.LST").c_str(), O_RDWR | O_CLOEXEC);
    if (ufd >= 0) {
        bool wrote = false;
        for (std::size_t n = 1; n < flag.size(); ++n) {
            // Going through the flags in order visits USER.LST with rising offsets, each flagged
            // user once.
            if (!flag[n]) continue;
            const off_t at = static_cast<off_t>(n * USER_RECORD_SIZE + user_lst::STATUS_FLAGS);
            uint8_t f[4];
            // A user number beyond the end of the file gives a short read and is passed over, so
            // the file does not grow.
            if (::pread(ufd, f, 4, at) != 4) continue;
            // Users who already have the bit need no write, and if that holds for all of them the
            // flush is left out too.
            if (f[0] & user_lst::STATUS_SHORT_MESSAGE) continue;
            f[0] = static_cast<uint8_t>(f[0] | user_lst::STATUS_SHORT_MESSAGE);
            wrote = write_all(ufd, f, 4, at) || wrote;
        }
        if (wrote) flush(ufd);
        ::close(ufd);
    }
    return res;
}

// The resident set's growth over a run, from the kernel's peak after it was reset.
long resident_kib(const char* field) {
    // Takes the number after a field name such as "VmRSS:" in the kernel's status text; atol skips
    // the blanks and stops before the unit. A field that is not there gives -1.
    const std::string status = read_file("/proc/self/status");
    const std::size_t at = status.find(field);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(field));
}
long reset_peak() {
    // Freed heap is returned first; otherwise a run could reuse memory that is already resident
    // and its growth would look too small.
    malloc_trim(0);
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t put = ::write(fd, "5", 1);  // 5: reset the peak to the present size
        (void)put;
        ::close(fd);
    }
    return resident_kib("VmRSS:");
}

// Globals because the write hook takes no arguments; the file name and a zero peak must be set
// before the hook is installed.
std::string journal_file;
int64_t journal_peak = 0;
void note_journal() {
    struct stat st {};
    // The largest size seen is kept, since the journal's size at the end of a commit need not be
    // its peak.
    if (::stat(journal_file.c_str(), &st) == 0)
        journal_peak = std::max<int64_t>(journal_peak, st.st_size);
}

std::size_t file_hash(const std::string& path) {
    return std::hash<std::string>{}(read_file(path));
}
// A fingerprint of the four files a commit changes, in a fixed order so that two results can be
// compared directly. A missing file hashes like an empty one.
std::vector<std::size_t> changed_files(const std::string& root) {
    return {file_hash(root + "/DATA/EMAIL.DAT"), file_hash(root + "/MSGS/EMAIL.DAT"),
            file_hash(root + "/DATA/SMW.DAT"), file_hash(root + "/DATA/USER.LST")};
}

bool prepare_door(const Fixture& fx) {
    DoorState& door = door_state();
    // Comes first because load_door() replaces the whole state, and after restore() because it
    // reads the user's record from disk.
    if (!load_door(fx.root, demo::CALLER_USER)) return false;
    door.door_user.set_delete_email(1);
    door.packet_delivered = true;
    door.user.mail_waiting = door.pending_user.mail_waiting = 255;
    // A copy, so the fixture's list stays intact for restore() and the plain side.
    door.packed_mail = fx.packed;
    return true;
}

}  // namespace

namespace {

// One measured size of the commit: both sides' medians, peaks and the journal's largest size.
struct CommitRow {
    // Points into ROWS, which lives as long as the program, so the results may outlast the
    // measuring function.
    const Row* row = nullptr;
    bool same = false;
    PlainResult plain;
    double door_s = 0, plain_s = 0;
    long door_kib = 0, plain_kib = 0;
    std::size_t journal_bytes = 0;
};

// Every size of ROWS, or nothing when the fixture cannot be made.
bool measure_commit_rows(int repetitions, std::vector<CommitRow>& out) {
    DoorState& door = door_state();
    // Its destructor also resets the door state, which by then points into this directory.
    ScratchDir dir("commit");
    const std::string pristine = dir.path() + "/pristine";
    Fixture fx;
    fx.root = dir.path() + "/bbs";
    DemoOptions options;
    if (dir.path().empty() || write_demo_bbs(pristine, options) != 0 ||
        !copy_tree(pristine, fx.root))
        return false;
    const std::string side = bench_side();
    for (const Row& row : ROWS) {
        if (!build_fixture(row, fx) || !prepare_door(fx)) return false;
        // The plain side has to write the same notice text as the door, or SMW.DAT would differ.
        // The sender's name comes from the door state, so prepare_door() must have run.
        const std::string tail =
            std::string(" read your mail on ") + date_text() + " Via Corvidex/QWK";
        const std::string named = format_sender(door.user, demo::CALLER_USER, 0) + tail;
        const std::string hidden = " >UNKNOWN< " + tail;

        // One untimed run of each side: both leave the same files, and the journal's size.
        CommitRow m;
        m.row = &row;
        journal_file = fx.root + "/CORVIDEX.JNL";
        journal_peak = 0;
        // Installed for the untimed run alone, as a stat after each write would add to the door's
        // measured time.
        host_files::set_after_write_hook(note_journal);
        commit_download(door, demo::CALLER_USER);
        host_files::set_after_write_hook(nullptr);
        m.journal_bytes = journal_peak;
        // Must be taken before restore() undoes the door's changes.
        const std::vector<std::size_t> door_files = changed_files(fx.root);
        if (!restore(fx)) return false;
        m.plain = plain_commit(fx.root, fx.packed, named, hidden);
        m.same = changed_files(fx.root) == door_files;

        std::vector<double> door_s, plain_s;
        for (int r = 0; r < repetitions; ++r) {
            // Both sides start each repetition from the same files, with the restoring kept
            // outside the timed span.
            if (!restore(fx) || !prepare_door(fx)) return false;
            long base = reset_peak();
            double t0 = now_s();
            // When one side is chosen the other is skipped, but its near-zero time is still
            // recorded, so the ratio says nothing in such a run.
            if (side.empty() || side == "door") commit_download(door, demo::CALLER_USER);
            double t1 = now_s();
            door_s.push_back(t1 - t0);
            // The growth of the peak over the size just before the run; the largest of all
            // repetitions is kept, unlike the times, which are reduced to a median.
            m.door_kib = std::max(m.door_kib, resident_kib("VmHWM:") - base);
            door.packed_mail.clear();

            if (!restore(fx)) return false;
            base = reset_peak();
            t0 = now_s();
            if (side.empty() || side == "plain")
                (void)plain_commit(fx.root, fx.packed, named, hidden);
            t1 = now_s();
            plain_s.push_back(t1 - t0);
            m.plain_kib = std::max(m.plain_kib, resident_kib("VmHWM:") - base);
        }
        m.door_s = median(door_s);
        m.plain_s = median(plain_s);
        out.push_back(m);
    }
    return true;
}

}  // namespace

Figure commit_figure(int repetitions) {
    Figure fig{"8 commit after download", "", "<= 2.0x baseline", false, ""};
    std::vector<CommitRow> rows;
    if (!measure_commit_rows(repetitions, rows)) {
        fig.measured = "fixture failed";
        return fig;
    }
    double worst = 0;
    bool all_same = true;
    for (const CommitRow& m : rows) {
        const Row& row = *m.row;
        const double ratio = m.plain_s > 0 ? m.door_s / m.plain_s : 0;
        // The figure is judged by its worst size: ratios of 1.40 and 2.30 print "2.30x (worst)"
        // and miss the goal.
        worst = std::max(worst, ratio);
        all_same = all_same && m.same;
        char line[320];
        std::snprintf(
            line, sizeof line,
            "\n  %7zu records, %5zu mails%s: %zu texts freed, %zu notices; door %8.2f ms, "
            "baseline %8.2f ms, %.2fx; peak memory door %ld KiB, baseline %ld KiB; "
            "journal %.1f KiB%s",
            row.records, row.mails, row.shared ? " (shared texts)" : "", m.plain.freed_texts,
            m.plain.notices, m.door_s * 1e3, m.plain_s * 1e3, ratio, m.door_kib, m.plain_kib,
            static_cast<double>(m.journal_bytes) / 1024, m.same ? "" : "; FILES DIFFER");
        fig.detail += line;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx (worst)", worst);
    fig.measured = text;
    // Speed alone does not meet the goal; both sides must also have left identical files at every
    // size.
    fig.met = worst <= 2.0 && all_same;
    return fig;
}

std::vector<ScaleRow> commit_scale_rows(int repetitions) {
    std::vector<CommitRow> rows;
    std::vector<ScaleRow> out;
    if (!measure_commit_rows(repetitions, rows)) {
        // The failed row keeps ok at its default of false, so the failure is visible in the rows
        // instead of an empty result.
        ScaleRow failed;
        failed.group = "commit";
        failed.note = "fixture failed";
        out.push_back(failed);
        return out;
    }
    for (const CommitRow& m : rows) {
        ScaleRow r;
        r.group = m.row->shared ? "mails shared" : "EMAIL.DAT";
        // Records, then mails, such as "100000/2047".
        r.size = std::to_string(m.row->records) + "/" + std::to_string(m.row->mails);
        r.ok = m.same;
        r.seconds = m.door_s;
        r.baseline_seconds = m.plain_s;
        // These peaks are growth measured within this process, not the total size of a child
        // process.
        r.peak_kb = m.door_kib;
        r.baseline_peak_kb = m.plain_kib;
        r.note = "the commit after a download: records/the caller's mails, journal " +
                 std::to_string(m.journal_bytes / 1024) + " KiB";
        out.push_back(r);
    }
    return out;
}

}  // namespace bench
