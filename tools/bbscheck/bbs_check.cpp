// SPDX-License-Identifier: Apache-2.0
// The message-base checker: every live post and mail must name a readable text within its
// store, no block may belong to two texts or lie free under a live text, and the counts and
// serials must leave the next post and the next scan sound.
#include "tools/bbscheck/bbs_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "host/email.h"
#include "host/host_records.h"
#include "host/host_user.h"
#include "host/journal.h"
#include "host/le_bytes.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "platform/text.h"

using namespace text_store;

namespace {

// The BBS being checked: its directory and CONFIG.DAT, the directories CONFIG.DAT names as
// absolute paths (what every open, the shared lock and the block stores use), and the same
// directories as CONFIG.DAT spells them (what the report names to the sysop).
struct Bbs {
    std::string dir;  // absolute, ending in '/'
    HostConfig config;
    HostContext files;
    HostContext named;  // for the names in the report only: never opened
};

bool is_relative(const std::string& dir) {
    return !dir.empty() && dir[0] != '/' && dir[0] != '\\' && !(dir.size() >= 2 && dir[1] == ':');
}

std::string with_slash(std::string dir) {
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
    return dir;
}

// A CONFIG.DAT directory as the door's start-up takes it: a relative (or empty) field from the
// BBS directory, an absolute DOS or Linux path as it resolves; one that does not resolve is kept
// as named, so that it still names no other place.
std::string host_dir(const std::string& bbs_dir, const std::string& field) {
    const std::string named = is_relative(field) || field.empty() ? bbs_dir + field : field;
    const std::string resolved = dos::resolve(named);
    return with_slash(resolved.empty() ? named : resolved);
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// One block store as found on disk, and which live text owns each of its blocks.
struct Store {
    std::string name;
    bool present = false;
    int64_t length = 0;
    std::array<int16_t, BLOCK_TABLE_ENTRIES> table{};
    // Who holds each block: a number into the checker's owner names, 0 for nobody (a name per
    // block would be thousands of strings made and freed per store).
    std::array<uint32_t, BLOCK_TABLE_ENTRIES> owner{};
    int missing_texts = 0;
};

class Checker {
  public:
    Checker(const Bbs& bbs, CheckReport& r) : bbs_(bbs), report_(r) {}

    Store& store(const std::string& name) {
        auto it = stores_.find(upper(name));
        if (it != stores_.end()) return it->second;
        Store& s = stores_[upper(name)];
        s.name = name;
        dos::File f;
        if (f.open(block_store_path(bbs_.files, name), dos::OpenMode::read_only)) {
            s.present = true;
            s.length = f.length();
            uint8_t raw[TABLE_BYTES] = {};
            const long got = f.read(raw, sizeof raw);
            if (got < static_cast<long>(sizeof raw) && s.length > 0)
                report_.damage.push_back(
                    format("store %s: %lld bytes, shorter than its block table", name.c_str(),
                           static_cast<long long>(s.length)));
            for (std::size_t i = 0; i < BLOCK_TABLE_ENTRIES; ++i)
                s.table[i] = static_cast<int16_t>(le::get16(raw, 2 * i));
            if (s.length > MAX_STORE_BYTES)
                report_.notes.push_back(
                    format("store %s: %lld bytes, more than its table can reach", name.c_str(),
                           static_cast<long long>(s.length)));
        }
        return s;
    }

    // Walks one live text and claims its blocks for `who`. Mail records may share one text: the
    // host's multi-mail stores a letter to several users once, and the text stays until its last
    // record is gone. Any other sharing is damage.
    void text(const std::string& store_name, const MessageRef& ref, const std::string& who,
              bool mail = false) {
        if (mail && ref.storage_type == STORAGE_BLOCKS) {
            const auto key = std::make_pair(upper(store_name), ref.location);
            const auto [it, first] = mail_texts_.emplace(key, who);
            if (!first) {
                report_.notes.push_back(who + ": shares its text with " + it->second +
                                        " (multi-mail)");
                return;
            }
        }
        ++report_.texts;
        if (ref.storage_type == STORAGE_FILE || ref.storage_type == STORAGE_FILE_IN_DIR) {
            const std::string path = text_file_path(bbs_.files, store_name, ref);
            const std::string shown = text_file_path(bbs_.named, store_name, ref);
            const std::string key = upper(dos::resolve(path));
            if (!dos::file_exists(path)) {
                report_.damage.push_back(who + format(": text file %s is missing", shown.c_str()));
            } else if (!file_owner_.emplace(key, who).second) {
                report_.damage.push_back(who + ": text file " + shown + " also belongs to " +
                                         file_owner_[key]);
            }
            return;
        }
        if (ref.storage_type != STORAGE_BLOCKS) {
            report_.notes.push_back(who +
                                    format(": storage type %u, not checked", ref.storage_type));
            return;
        }
        Store& s = store(store_name);
        if (!s.present) {
            ++s.missing_texts;
            return;
        }
        if (ref.location < 1 || ref.location >= static_cast<uint32_t>(BLOCK_TABLE_ENTRIES)) {
            report_.damage.push_back(who + format(": text location %u is no block", ref.location));
            return;
        }
        owners_.push_back(who);
        const auto id = static_cast<uint32_t>(owners_.size());
        int64_t b = ref.location;
        for (int count = 0;; ++count) {
            if (count == MAX_TEXT_BLOCKS) {
                report_.damage.push_back(who +
                                         format(": text runs past %d blocks", MAX_TEXT_BLOCKS));
                return;
            }
            const std::size_t i = static_cast<std::size_t>(b);
            if (s.table[i] == BLOCK_FREE) {
                report_.damage.push_back(
                    who + format(": block %lld of its text is free", static_cast<long long>(b)));
                return;
            }
            if (s.owner[i] != 0 && owners_[s.owner[i] - 1] == who) {
                report_.damage.push_back(who + format(": its chain runs back into block %lld",
                                                      static_cast<long long>(b)));
                return;
            }
            if (s.owner[i] != 0) {
                report_.damage.push_back(
                    who + format(": block %lld also belongs to ", static_cast<long long>(b)) +
                    owners_[s.owner[i] - 1]);
                return;
            }
            s.owner[i] = id;
            if (static_cast<int64_t>(TABLE_BYTES) + int64_t{BLOCK_SIZE} * b >= s.length) {
                report_.damage.push_back(who +
                                         format(": block %lld lies beyond the end of the store",
                                                static_cast<long long>(b)));
                return;
            }
            const int16_t next = s.table[i];
            if (next == BLOCK_LAST) return;
            if (next < 1 || next >= BLOCK_TABLE_ENTRIES) {
                report_.damage.push_back(who + format(": block %lld ends its chain with %d",
                                                      static_cast<long long>(b), next));
                return;
            }
            b = next;
        }
    }

    void leaks() {
        for (auto& [key, s] : stores_) {
            if (!s.present) {
                if (s.missing_texts)
                    report_.notes.push_back(
                        format("store %s is missing: %d live texts cannot be read", s.name.c_str(),
                               s.missing_texts));
                continue;
            }
            std::string list;
            int n = 0;
            for (int b = 1; b < BLOCK_TABLE_ENTRIES; ++b) {
                const auto at = static_cast<std::size_t>(b);
                if (s.table[at] == BLOCK_FREE || s.owner[at] != 0) continue;
                ++n;
                if (n <= 8) list += format(" %d", b);
            }
            if (n == 0) continue;
            report_.leaked_blocks += n;
            report_.leaks.push_back(
                format("store %s: %d blocks in use by no live text:", s.name.c_str(), n) + list +
                (n > 8 ? " ..." : ""));
        }
        // Block 0 is never given out; a non-zero entry there is harmless but foreign.
    }

  private:
    const Bbs& bbs_;
    CheckReport& report_;
    std::map<std::string, Store> stores_;
    std::map<std::string, std::string> file_owner_;
    std::vector<std::string> owners_;  // Store::owner's numbers, from 1
    std::map<std::pair<std::string, uint32_t>, std::string>
        mail_texts_;  // first block -> its first mail
};

void check_record_file(const std::string& path, std::size_t record, const char* what,
                       CheckReport& report) {
    std::string bytes;
    if (dos::read_whole_file(path, bytes) && bytes.size() % record != 0)
        report.damage.push_back(format("%s: %zu bytes, not whole %zu-byte records (a torn write)",
                                       what, bytes.size(), record));
}

void check_net_file(const std::string& path, const char* what, CheckReport& report) {
    std::string bytes;
    if (!dos::read_whole_file(path, bytes)) return;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t at = 0;
    int records = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 24) {
            report.damage.push_back(
                format("%s: record %d at byte %zu is cut off in its header", what, records, at));
            return;
        }
        const std::size_t end =
            at + 24 + 2 * std::size_t{le::get16(p, at + 12)} + le::get32(p, at + 18);
        if (end > bytes.size()) {
            report.damage.push_back(
                format("%s: record %d at byte %zu is cut off (needs %zu bytes, file has %zu)", what,
                       records, at, end, bytes.size()));
            return;
        }
        at = end;
        ++records;
    }
}

void check_posts(Checker& checker, const Bbs& bbs, const SubBoard& sub, int index,
                 uint32_t next_serial, CheckReport& report) {
    const std::string name = sub.file_name();
    std::string bytes;
    if (!dos::read_whole_file(post_index_path(bbs.files, sub), bytes)) {
        report.notes.push_back(format("sub %d %s: no post index", index + 1, name.c_str()));
        return;
    }
    if (bytes.size() % post_header::RECORD_SIZE != 0)
        report.damage.push_back(
            format("sub %d %s: post index of %zu bytes, not whole records (a torn write)",
                   index + 1, name.c_str(), bytes.size()));
    const std::size_t records = bytes.size() / post_header::RECORD_SIZE;
    if (records == 0) return;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const int stored = le::get16(p, post_header::OWNER_USER);
    if (stored > POST_INDEX_MAX_POSTS)
        report.damage.push_back(format("sub %d %s: count %d is above the %d posts an index holds",
                                       index + 1, name.c_str(), stored, POST_INDEX_MAX_POSTS));
    if (static_cast<std::size_t>(stored) > records - 1)
        report.damage.push_back(format("sub %d %s: count %d, but only %zu post records", index + 1,
                                       name.c_str(), stored, records - 1));
    const int n = std::min<int>({stored, static_cast<int>(records) - 1, POST_INDEX_MAX_POSTS});
    if (sub.max_posts() != 0 && n > sub.max_posts())
        report.notes.push_back(format("sub %d %s: %d posts, above its limit of %u", index + 1,
                                      name.c_str(), n, sub.max_posts()));
    uint32_t last = 0;
    for (int k = 1; k <= n; ++k) {
        const uint8_t* rec = p + static_cast<std::size_t>(k) * post_header::RECORD_SIZE;
        const uint32_t serial = le::get32(rec, post_header::QSCAN_NUMBER);
        const std::string who =
            format("sub %d %s post %d (serial %u)", index + 1, name.c_str(), k, serial);
        if (k > 1 && serial <= last)
            report.damage.push_back(who +
                                    format(": serial not above the previous post's %u", last));
        if (serial >= next_serial)
            report.damage.push_back(
                who + format(": serial not below STATUS.DAT's next serial %u", next_serial));
        last = serial;
        checker.text(name, MessageRef::from_bytes(rec + post_header::MESSAGE), who);
        ++report.posts;
    }
}

void check_mail(Checker& checker, const Bbs& bbs, CheckReport& report) {
    std::string bytes;
    if (!dos::read_whole_file(email_dat_path(bbs.files), bytes)) {
        report.notes.push_back("no EMAIL.DAT");
        return;
    }
    if (bytes.size() % email_dat::RECORD_SIZE != 0)
        report.damage.push_back(
            format("EMAIL.DAT: %zu bytes, not whole records (a torn write)", bytes.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size() / email_dat::RECORD_SIZE; ++i) {
        MailHeader h;
        std::copy_n(p + i * email_dat::RECORD_SIZE, email_dat::RECORD_SIZE, h.bytes.begin());
        if (h.is_free()) continue;
        ++report.mails;
        checker.text(std::string(EMAIL_STORE), h.message(),
                     format("mail %zu (to #%u@%u)", i, h.to_user(), h.to_sys()), true);
    }
}

// Last-read pointers above the next serial would hide every new post from the user.
void check_pointers(const Bbs& bbs, int subs, uint32_t next_serial, CheckReport& report) {
    std::string bytes;
    if (!dos::read_whole_file(user_lst_path(bbs.files), bytes)) {
        report.notes.push_back("no USER.LST");
        return;
    }
    std::size_t size = bbs.config.user_record_length();
    if (size == 0)
        size = bytes.size() % user_lst::RECORD_SIZE_64 == 0   ? user_lst::RECORD_SIZE_64
               : bytes.size() % user_lst::RECORD_SIZE_32 == 0 ? user_lst::RECORD_SIZE_32
                                                              : 0;
    if (size != user_lst::RECORD_SIZE_64 && size != user_lst::RECORD_SIZE_32) {
        report.notes.push_back(
            format("USER.LST: %zu bytes, record size unknown; pointers not checked", bytes.size()));
        return;
    }
    if (bytes.size() % size != 0)
        report.damage.push_back(format(
            "USER.LST: %zu bytes, not whole %zu-byte records (a torn write)", bytes.size(), size));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const int pointers = std::min(subs, size == user_lst::RECORD_SIZE_64 ? 64 : 32);
    for (std::size_t u = 1; u < bytes.size() / size; ++u) {
        const uint8_t* rec = p + u * size;
        for (int s = 0; s < pointers; ++s) {
            const auto at = static_cast<std::size_t>(s);
            const uint32_t v = s < 32 ? le::get32(rec, user_lst::QSCAN_PTR + 4 * at)
                                      : le::get32(rec, user_lst::QSCAN_PTR_HI + 4 * (at - 32));
            if (v >= next_serial)
                report.damage.push_back(
                    format("user %zu: pointer %u of sub %d is not below the next serial %u", u, v,
                           s + 1, next_serial));
        }
    }
}

// Each refusal names its cause, as the door's start-up does. Always false.
bool refuse(CheckReport& report, const std::string& what, int error_number) {
    report.unreadable = what;
    if (error_number != 0) report.unreadable += std::string(": ") + std::strerror(error_number);
    return false;
}

// Finds the BBS directory and reads its CONFIG.DAT; the directories it names are made absolute
// once, so that no read depends on the current directory.
bool open_bbs(const std::string& bbs_dir, Bbs& bbs, CheckReport& report) {
    errno = 0;
    const std::string dir = dos::resolve(bbs_dir);
    int error_number = dir.empty() ? (errno ? errno : ENOENT) : 0;
    struct stat st;
    if (error_number == 0 && ::stat(dir.c_str(), &st) != 0) error_number = errno;
    if (error_number == 0 && !S_ISDIR(st.st_mode)) error_number = ENOTDIR;
    if (error_number != 0) return refuse(report, "cannot enter the directory", error_number);
    bbs.dir = with_slash(dir);

    dos::File config;
    errno = 0;
    if (!config.open(bbs.dir + "CONFIG.DAT", dos::OpenMode::read_only))
        return refuse(report, "cannot open CONFIG.DAT", errno ? errno : ENOENT);
    const long got = config.read(bbs.config.bytes.data(), bbs.config.bytes.size());
    if (got != static_cast<long>(bbs.config.bytes.size()))
        return refuse(report,
                      format("CONFIG.DAT is %ld bytes, shorter than its layout of %zu bytes",
                             got < 0 ? 0L : got, bbs.config.bytes.size()),
                      0);

    bbs.named.data_dir = bbs.config.data_dir();
    bbs.named.msgs_dir = bbs.config.msgs_dir();
    bbs.files.data_dir = host_dir(bbs.dir, bbs.named.data_dir);
    bbs.files.msgs_dir = host_dir(bbs.dir, bbs.named.msgs_dir);
    bbs.files.journal_path = journal_path_for(bbs.dir);  // the one the doors lock
    bbs.files.no_write = true;  // a checker never writes, whatever it calls
    // CORVIDEX_LOCK_WAIT: seconds to wait for a door's lock, as the doors read it.
    if (const char* env = std::getenv("CORVIDEX_LOCK_WAIT"); env && std::strtod(env, nullptr) > 0)
        bbs.files.lock_wait_s = std::strtod(env, nullptr);
    return true;
}

// A shared lock on the door's journal and on the files read: no door change is half made while
// they are read. A journal left by a stopped door is not rolled back here (a checker writes
// nothing): the report counts it as damage until the next door start has settled it. False
// when the lock cannot be had.
bool take_view(const Bbs& bbs, HostReadLock& view, CheckReport& report) {
    if (HostResult r = view.take(bbs.files); !r.ok()) {
        report.damage.push_back("cannot take a shared lock: " + describe(r));
        return false;
    }
    for (const char* name : {"STATUS.DAT", "EMAIL.DAT", "SMW.DAT", "USER.LST", "P0.NET", "P1.NET"})
        if (HostResult r = view.lock_file(bbs.files.data_dir + name); !r.ok())
            report.notes.push_back(describe(r));
    // A half-made change is no sound state, however whole each file looks.
    if (view.unfinished())
        report.damage.push_back(
            "CORVIDEX.JNL: a change left unfinished: start the door to roll it back");
    return true;
}

bool read_sub_list(const Bbs& bbs, std::vector<SubBoard>& subs, CheckReport& report) {
    std::string subs_bytes;
    errno = 0;
    if (!dos::read_whole_file(subs_dat_path(bbs.files), subs_bytes)) {
        const int error_number = errno ? errno : ENOENT;
        const std::string linux_path = dos::resolve(subs_dat_path(bbs.files));
        return refuse(report,
                      "cannot open " + subs_dat_path(bbs.named) +
                          (linux_path.empty() ? std::string(" (its drive is not mapped)")
                                              : " (" + linux_path + ")"),
                      error_number);
    }
    read_subs(bbs.files, subs);
    report.subs = static_cast<int>(subs.size());
    return true;
}

// Every check of the message base, each adding to the report.
void check_base(const Bbs& bbs, const std::vector<SubBoard>& subs, CheckReport& report) {
    HostStatus status;
    uint32_t next_serial = UINT32_MAX;
    if (read_host_status(bbs.files, status).ok())
        next_serial = status.qscan_serial();
    else
        report.damage.push_back("STATUS.DAT is missing or shorter than 151 bytes");

    Checker checker(bbs, report);
    for (int i = 0; i < report.subs; ++i)
        check_posts(checker, bbs, subs[static_cast<std::size_t>(i)], i, next_serial, report);
    check_mail(checker, bbs, report);
    checker.leaks();
    check_record_file(smw_dat_path(bbs.files), smw_dat::RECORD_SIZE, "SMW.DAT", report);
    check_pointers(bbs, report.subs, next_serial, report);
    check_net_file(bbs.files.data_dir + "P0.NET", "P0.NET", report);
    check_net_file(bbs.files.data_dir + "P1.NET", "P1.NET", report);
}

}  // namespace

int check_bbs(const std::string& bbs_dir, CheckReport& report) {
    report = CheckReport{};
    Bbs bbs;
    if (!open_bbs(bbs_dir, bbs, report)) return CHECK_UNREADABLE;
    HostReadLock view;  // held until every check is done
    if (!take_view(bbs, view, report)) return CHECK_DAMAGE;
    std::vector<SubBoard> subs;
    if (!read_sub_list(bbs, subs, report)) return CHECK_UNREADABLE;
    check_base(bbs, subs, report);
    return report.damage.empty() ? CHECK_CLEAN : CHECK_DAMAGE;
}

std::string format_report(const std::string& bbs_dir, const CheckReport& r, int result) {
    if (result == CHECK_UNREADABLE)
        return "bbscheck: cannot read the BBS in " + bbs_dir + ": " +
               (r.unreadable.empty() ? "CONFIG.DAT, its data directory or SUBS.DAT"
                                     : r.unreadable) +
               "\n";
    std::string out = format("bbscheck: %s: %d subs, %d posts, %d mails, %d texts\n",
                             bbs_dir.c_str(), r.subs, r.posts, r.mails, r.texts);
    for (const std::string& d : r.damage) out += "DAMAGE: " + d + "\n";
    for (const std::string& l : r.leaks) out += "leak:   " + l + "\n";
    for (const std::string& n : r.notes) out += "note:   " + n + "\n";
    if (r.damage.empty())
        out += format("no damage (%d leaked blocks)\n", r.leaked_blocks);
    else
        out += format("%zu damaged (%d leaked blocks)\n", r.damage.size(), r.leaked_blocks);
    return out;
}
