// SPDX-License-Identifier: Apache-2.0
// The demo BBS's message base: posts in every kind of sub through the real text store, the
// personal e-mail of the demo caller, SMW.DAT, and the counts that must agree with them.
#include "tools/mkbbs/demo_messages.h"

#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "host/email.h"
#include "host/host_files.h"
#include "host/host_records.h"
#include "host/host_user.h"
#include "host/message_base.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed UTC calendar date, so the demo's texts and headers never depend on the machine.
uint32_t at(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = (day * 7 + minute) % 60;
    return static_cast<uint32_t>(timegm(&tm));
}

// The host's date line, such as Sat Jan 04 12:34:56 1992.
std::string date_line(uint32_t when) {
    std::time_t t = when;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
    return buf;
}

// Deterministic filler text in CR LF lines of at most 72 characters.
class Filler {
  public:
    explicit Filler(unsigned seed) : state_(seed * 2654435761u + 12345u) {}

    std::string lines(std::size_t bytes) {
        static const char* const WORDS[] = {
            "the",     "modem",    "board",   "sysop",    "caller",  "offline", "reader",
            "packet",  "reply",    "network", "node",     "message", "sub",     "download",
            "upload",  "baud",     "ansi",    "door",     "mail",    "thread",  "weekend",
            "meeting", "software", "upgrade", "question", "answer",  "archive", "protocol"};
        std::string out, line;
        while (out.size() + line.size() < bytes) {
            const char* w = WORDS[next() % (sizeof WORDS / sizeof WORDS[0])];
            if (line.size() + std::strlen(w) + 1 > 72) {
                out += line + ".\r\n";
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += w;
        }
        if (!line.empty()) out += line + ".\r\n";
        return out;
    }

  private:
    unsigned next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 16;
    }
    unsigned state_;
};

struct DemoPost {
    std::string author;  // the text's first line
    uint16_t owner_sys = 0, owner_user = 0;
    std::string title;
    uint32_t date = 0;
    std::string body;
    uint8_t anony = 0;
    int storage_type = -1;  // -1: the sub's own
};

std::string host_text(const std::string& author, uint32_t date, const std::string& body) {
    return author + "\r\n" + date_line(date) + "\r\n" + body;
}

struct Writer {
    const HostContext& ctx;
    const DemoOptions& options;
    uint32_t serial = 0;
    uint16_t posts_made = 0;

    int write_sub(const SubBoard& sub, const std::vector<DemoPost>& posts) {
        PostIndex index;
        const int n = static_cast<int>(posts.size());
        index.records[0].set_owner_user(static_cast<uint16_t>(n));
        for (int k = 1; k <= n; ++k) {
            const DemoPost& p = posts[static_cast<std::size_t>(k - 1)];
            MessageRef ref{
                static_cast<uint8_t>(p.storage_type >= 0 ? p.storage_type : sub.storage_type()), 0};
            if (!write_text(ctx, sub.file_name(), host_text(p.author, p.date, p.body), ref, true)
                     .ok())
                return -1;
            PostHeader& h = index.records[static_cast<std::size_t>(k)];
            h.set_title(p.title);
            h.set_anony(p.anony);
            h.set_owner_sys(p.owner_sys);
            h.set_owner_user(p.owner_user);
            h.set_qscan_number(serial++);
            h.set_date(p.date);
            ref.to_bytes(h.message());
            ++posts_made;
        }
        return write_post_index(ctx, sub, index, n, true).ok() ? 0 : -1;
    }
};

struct Author {
    const char* line;
    uint16_t sys, user;
};
constexpr Author SYSOP{"Cora Vance #1", 0, 1};
constexpr Author CALLER{"John Doe #2", 0, 2};
constexpr Author LOW{"Low Level #3", 0, 3};
constexpr Author PROPER{"O'Brien-Smith Jr #6", 0, 6};
constexpr Author REMOTE{"Alice Faraway #14 @77", demo::REMOTE_MAIL_NODE, 14};
constexpr Author REMOTE2{"Bob Distant #3 @5150", 5150, 3};

DemoPost post(const Author& a, std::string title, uint32_t date, std::string body) {
    DemoPost p;
    p.author = a.line;
    p.owner_sys = a.sys;
    p.owner_user = a.user;
    p.title = std::move(title);
    p.date = date;
    p.body = std::move(body);
    return p;
}

// The general sub shows every kind of text the packet writer must handle.
std::vector<DemoPost> general_posts(Filler& f) {
    std::vector<DemoPost> p;
    p.push_back(post(SYSOP, "Welcome to the new board", at(1991, 11, 2, 20, 15),
                     "This board has been running since 1991.\r\nPlease read the rules.\r\n"));
    p.back().storage_type = text_store::STORAGE_FILE;
    p.push_back(post(CALLER, "Old style message", at(1992, 1, 4, 12, 34), "Hello\r\n"));
    p.back().storage_type = text_store::STORAGE_FILE_IN_DIR;
    p.push_back(post(LOW,
                     "\x03"
                     "3Colour\x01 test",
                     at(1992, 3, 17, 8, 5),
                     "Plain start, \x03"
                     "1red\x03"
                     "0 and \x03"
                     "5magenta\x03"
                     "0 words.\r\n"
                     "\x03"
                     "7A whole coloured line.\r\n"));
    p.push_back(post(SYSOP, "Centred notices", at(1993, 7, 30, 23, 59),
                     "\x02Title\r\n\x02\x03"
                     "4Centred in colour\r\nAn ordinary line after them.\r\n"));
    p.push_back(post(PROPER, "A long story", at(1995, 12, 24, 18, 0), f.lines(2400)));
    p.push_back(post(PROPER, "Who am I?", at(1996, 2, 29, 4, 44), "Guess who wrote this.\r\n"));
    p.back().anony = POST_ANONYMOUS;
    p.push_back(post(LOW, "Stray\x01 bytes", at(1999, 12, 31, 23, 58),
                     "Odd \x01line\x01 ends:\nlone LF above,\r\nand a lone CR at the end\r"));
    p.back().author = "Low \x01Level #3";
    p.push_back(post(CALLER, "Y2K survived", at(2001, 1, 1, 0, 1), "Nothing broke.\r\n"));
    p.push_back(
        post(SYSOP, "Re: Y2K survived", at(2024, 1, 14, 9, 30), "Still running in 2024.\r\n"));
    p.push_back(post(CALLER, "Meeting notes", at(2024, 1, 15, 19, 45), f.lines(1100)));
    return p;
}

// Generic posts for the other subs: a few authors, dates from the 1990s to this century.
std::vector<DemoPost> plain_posts(Filler& f, const SubBoard& sub, int count, bool network) {
    static const Author LOCALS[] = {CALLER, SYSOP, LOW, PROPER};
    static const Author REMOTES[] = {REMOTE, CALLER, REMOTE2};
    std::vector<DemoPost> p;
    for (int k = 0; k < count; ++k) {
        const Author& a = network ? REMOTES[k % 3] : LOCALS[k % 4];
        const uint32_t when = k == 0 ? at(1994, 5, 3 + k, 10, 20)
                                     : at(2023, 6 + k % 6, 1 + k * 3 % 27, 11 + k % 12, k % 60);
        p.push_back(post(a, sub.name() + " #" + std::to_string(k + 1), when,
                         f.lines(150 + 90 * static_cast<std::size_t>(k % 5))));
    }
    return p;
}

// Host colour codes in CR LF lines the way callers' posts have them: a code or two in most
// lines (a word or a phrase in colour, then back to the usual one), a whole line in colour now
// and then, and every ninth line centred, some of those in colour. Placed by the line's number,
// not drawn from the filler, so that the plain texts stay as they are.
std::string with_colour_codes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t line = 0, at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string_view l(text.data() + at, end - at);
        const char colour = static_cast<char>('1' + line % 7);
        if (line % 9 == 4) {
            out += '\x02';
            if (line % 2 == 0) out += std::string("\x03") + colour;
            out += l;
        } else if (line % 5 == 2 && l.ends_with("\r\n")) {
            out += std::string("\x03") + colour;
            out += l.substr(0, l.size() - 2);
            out +=
                "\x03"
                "0\r\n";
        } else {
            // Around the second and fourth blanks: one word or a few in colour.
            std::size_t first = l.find(' ');
            if (first != std::string_view::npos) first = l.find(' ', first + 1);
            std::size_t second = first == std::string_view::npos ? first : l.find(' ', first + 1);
            if (second != std::string_view::npos) second = l.find(' ', second + 1);
            if (second == std::string_view::npos) {
                out += l;
            } else {
                out += l.substr(0, first + 1);
                out += std::string("\x03") + static_cast<char>('1' + (line + 3) % 7);
                out += l.substr(first + 1, second - first - 1);
                out +=
                    "\x03"
                    "0";
                out += l.substr(second);
            }
        }
        at = end;
        ++line;
    }
    return out;
}

// 254 posts of about 2,000 bytes, a few of 30,000 and more, within the store's 2047 blocks.
// Coded: the texts carry colour codes and every fifth title a colour.
std::vector<DemoPost> large_posts(Filler& f, const SubBoard& sub, bool coded) {
    static const Author LOCALS[] = {CALLER, SYSOP, LOW, PROPER};
    std::vector<DemoPost> p;
    for (int k = 0; k < demo::LARGE_SUB_POSTS; ++k) {
        const std::size_t size = k % 60 == 30 ? 30500 : 1900 + static_cast<std::size_t>(k % 7) * 20;
        std::string title = sub.name() + " post " + std::to_string(k + 1);
        std::string body = f.lines(size);
        if (coded) {
            if (k % 5 == 0) title = std::string("\x03") + static_cast<char>('1' + k % 7) + title;
            body = with_colour_codes(body);
        }
        p.push_back(
            post(LOCALS[k % 4], title, at(2023, 1 + k / 22, 1 + k % 22, 8 + k % 10, k % 60), body));
    }
    return p;
}

int read_all_subs(const HostContext& ctx, std::vector<SubBoard>& subs) {
    dos::File f;
    if (!f.open(subs_dat_path(ctx), dos::OpenMode::read_only)) return -1;
    Bytes b(static_cast<std::size_t>(f.length() > 0 ? f.length() : 0));
    if (f.read(b.data(), b.size()) != static_cast<long>(b.size())) return -1;
    for (std::size_t off = 0; off + subs_dat::RECORD_SIZE <= b.size();
         off += subs_dat::RECORD_SIZE) {
        SubBoard s;
        std::memcpy(s.bytes.data(), b.data() + off, subs_dat::RECORD_SIZE);
        subs.push_back(s);
    }
    return 0;
}

struct DemoMail {
    Author from;
    uint16_t to_user;
    const char* title;
    uint32_t date;
    std::string body;
    uint8_t anony = 0;
};

int write_mail(const HostContext& ctx, const DemoOptions& o, Filler& f, std::vector<int>& waiting) {
    std::vector<DemoMail> mail = {
        {CALLER, demo::SYSOP_USER, "New sub request", at(2024, 1, 10, 14, 2),
         "Could we have a sub for ham radio?\r\n"},
        {SYSOP, demo::CALLER_USER, "Your access", at(1992, 4, 1, 9, 0),
         "You now have \x03"
         "2access letter C\x03"
         "0.\r\n"},
        {SYSOP, 0, "deleted", at(2023, 2, 2, 2, 2), "freed\r\n"},  // becomes the free record
        {REMOTE, demo::CALLER_USER, "Greetings from node 77", at(2023, 12, 24, 22, 10),
         "Merry Christmas across the net.\r\n"},
        {PROPER, demo::NO_POST_USER, "Why can't you post?", at(2024, 1, 11, 16, 40),
         "Ask the sysop.\r\n"},
        {PROPER, demo::CALLER_USER, "Private note", at(2024, 1, 12, 7, 55),
         "Please keep this between us.\r\n", MAIL_HIDE_READER},
        {LOW, demo::CALLER_USER, "Long letter", at(2024, 1, 13, 21, 5), f.lines(1500)},
    };
    for (int i = 0; o.large && i < demo::LARGE_EXTRA_MAILS; ++i) {
        static const Author SENDERS[] = {SYSOP, LOW, PROPER, REMOTE};
        mail.push_back({SENDERS[i % 4], demo::CALLER_USER, "Bulk letter",
                        at(2023, 3 + i % 9, 1 + i % 27, 10, i),
                        f.lines(i % 10 == 5 ? 12000 : 1800)});
    }

    std::string bytes;
    for (const DemoMail& m : mail) {
        MailHeader h;
        MessageRef ref{text_store::STORAGE_BLOCKS, 0};
        // The door never creates the e-mail store, so the demo must.
        if (!write_text(ctx, EMAIL_STORE, host_text(m.from.line, m.date, m.body), ref, true).ok())
            return -1;
        h.set_title(m.title);
        h.set_anony(m.anony);
        h.set_from_sys(m.from.sys);
        h.set_from_user(m.from.user);
        h.set_to_user(m.to_user);
        h.set_date(m.date);
        h.set_message(ref);
        if (m.to_user == 0) {
            (void)delete_text(ctx, ref,
                              EMAIL_STORE);  // a mail deleted by the host: header and text freed
            free_mail_header(h);
        } else {
            ++waiting[m.to_user];
        }
        bytes.append(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
    }
    dos::File out;
    return out.open(email_dat_path(ctx), dos::OpenMode::create) &&
                   out.write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size())
               ? 0
               : -1;
}

int write_smw(const HostContext& ctx, std::vector<bool>& notified) {
    struct Notice {
        uint16_t to_user;
        const char* text;
    };
    static const Notice NOTICES[] = {
        {demo::SYSOP_USER, "John Doe #2 read your mail on 01/11/24 Via Corvidex/QWK"},
        {demo::PROPER_CASE_USER, " >UNKNOWN<  read your mail on 01/12/24 Via Corvidex/QWK"},
        {0, "an old notice, already shown"},  // a free record at the end, reused by the next notice
    };
    std::string bytes;
    for (const Notice& n : NOTICES) {
        ShortMessage m;
        m.set_text(n.text);
        m.set_to_user(n.to_user);
        if (n.to_user) notified[n.to_user] = true;
        bytes.append(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
    }
    dos::File out;
    return out.open(smw_dat_path(ctx), dos::OpenMode::create) &&
                   out.write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size())
               ? 0
               : -1;
}

// Waiting-mail counts and short-message flags agree with EMAIL.DAT and SMW.DAT.
int patch_users(const HostContext& ctx, const DemoOptions& o, const std::vector<int>& waiting,
                const std::vector<bool>& notified) {
    const std::size_t size = o.edition == 32 ? user_lst::RECORD_SIZE_32 : user_lst::RECORD_SIZE_64;
    dos::File f;
    if (!f.open(user_lst_path(ctx), dos::OpenMode::read_write)) return -1;
    Bytes b(static_cast<std::size_t>(f.length() > 0 ? f.length() : 0));
    if (f.read(b.data(), b.size()) != static_cast<long>(b.size())) return -1;
    for (int n = 1;
         static_cast<std::size_t>(n + 1) * size <= b.size() && n < static_cast<int>(waiting.size());
         ++n) {
        uint8_t* r = b.data() + size * static_cast<std::size_t>(n);
        const auto at = static_cast<std::size_t>(n);
        r[user_lst::MAIL_WAITING] = static_cast<uint8_t>(waiting[at] > 255 ? 255 : waiting[at]);
        if (notified[at])
            le::put32(r, user_lst::STATUS_FLAGS,
                      le::get32(r, user_lst::STATUS_FLAGS) | user_lst::STATUS_SHORT_MESSAGE);
    }
    return f.seek(0) && f.write(b.data(), b.size()) == static_cast<long>(b.size()) ? 0 : -1;
}

// A directory CONFIG.DAT names, as an absolute path ending in '/': the demo's are relative to
// the BBS directory.
std::string in_root(const std::string& root, const std::string& dir) {
    const std::string resolved = dos::resolve(root + dir);
    return resolved.empty() ? root + dir : resolved + "/";
}

int write_all(const HostContext& ctx, const DemoOptions& o) {
    std::vector<SubBoard> subs;
    HostStatus status;
    if (read_all_subs(ctx, subs) != 0 || !read_host_status(ctx, status).ok()) return -1;

    Writer w{ctx, o};
    w.serial = status.qscan_serial();
    Filler f(o.seed);
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const SubBoard& sub = subs[i];
        const int s = static_cast<int>(i);
        std::vector<DemoPost> posts;
        if (s == demo::SUB_NO_INDEX) continue;  // neither index nor texts
        if (s == demo::SUB_GENERAL)
            posts = general_posts(f);
        else if (s < demo::SUB_COUNT)
            posts = plain_posts(f, sub, demo::SUB_POSTS[s],
                                s == demo::SUB_NETCHAT || s == demo::SUB_NET_VALIDATE);
        else
            posts = large_posts(f, sub, o.coded);
        if (w.write_sub(sub, posts) != 0) return -1;
        if (s == demo::SUB_NO_STORE &&
            dos::remove_file(block_store_path(ctx, sub.file_name())) != 0)
            return -1;
    }
    status.set_qscan_serial(w.serial);
    status.set_post_count(static_cast<uint16_t>(status.post_count() + w.posts_made));
    if (!write_host_status(ctx, status).ok()) return -1;

    std::vector<int> waiting(demo::USER_COUNT + 1, 0);
    std::vector<bool> notified(demo::USER_COUNT + 1, false);
    if (write_mail(ctx, o, f, waiting) != 0 || write_smw(ctx, notified) != 0) return -1;
    return patch_users(ctx, o, waiting, notified);
}

}  // namespace

int write_demo_messages(const std::string& root, const DemoOptions& options) {
    // The store and record code of the door, on the demo's own configuration, writing always.
    HostConfig config;
    dos::File cfg;
    if (!cfg.open(root + "CONFIG.DAT", dos::OpenMode::read_only) ||
        cfg.read(config.bytes.data(), config.bytes.size()) !=
            static_cast<long>(config.bytes.size()))
        return -1;
    cfg.close();
    HostContext ctx;
    ctx.data_dir = in_root(root, config.data_dir());
    ctx.msgs_dir = in_root(root, config.msgs_dir());
    ctx.journal_path = root + "CORVIDEX.JNL";
    return write_all(ctx, options);
}
