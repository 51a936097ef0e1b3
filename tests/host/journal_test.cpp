// SPDX-License-Identifier: Apache-2.0
// The journal's honest recovery: a stopped change is undone whole or left for later, never in
// part, never over another writer's bytes, and only into the files it changed.
#include "host/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "host/host_files.h"
#include "host/host_io.h"
#include "host/text_store.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

struct Bbs {
    test_support::TempDir dir;
    HostContext ctx;
    std::string log;
    explicit Bbs(const std::string& root = {}) {
        const std::string at = root.empty() ? dir.path() : root;
        fs::create_directories(at + "/DATA");
        ctx.data_dir = at + "/DATA/";
        ctx.msgs_dir = at + "/DATA/";
        ctx.journal_path = at + "/CORVIDEX.JNL";
        log = dir.file("corvidex.log");
        setenv("CORVIDEX_LOG", log.c_str(), 1);
    }
    ~Bbs() { unsetenv("CORVIDEX_LOG"); }
    std::string data(const std::string& name) const { return ctx.data_dir + name; }
};

std::string net_record(const std::string& text) {
    std::string r(24, '\0');
    r[8] = 2;
    r[18] = static_cast<char>(text.size());
    return r + text;
}

// A layer that stops the process (as a kill does) at the first write into a file that is not
// the journal: the journal is on the disk, nothing of the change is made yet.
class StopBeforeTheWrites : public host_io::Layer {
  public:
    void before_write(int fd, int64_t, std::size_t) override {
        char link[4096];
        const ssize_t n =
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        const std::string name(link, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (name.find("CORVIDEX.JNL") == std::string::npos) ::kill(getpid(), SIGKILL);
    }
    void before_truncate(int, int64_t) override {}
    void after_sync(int) override {}
    void after_create(const std::string&) override {}
    void after_sync_dir(const std::string&) override {}
    int open_error(const std::string&) override { return 0; }
};

// A layer under which one file cannot be opened (as a file the sysop's tools hold, or one whose
// permissions are wrong for a moment).
class Unopenable : public host_io::Layer {
  public:
    explicit Unopenable(std::string name) : name_(std::move(name)) {}
    void before_write(int, int64_t, std::size_t) override {}
    void before_truncate(int, int64_t) override {}
    void after_sync(int) override {}
    void after_create(const std::string&) override {}
    void after_sync_dir(const std::string&) override {}
    int open_error(const std::string& path) override {
        return path.size() >= name_.size() &&
                       path.compare(path.size() - name_.size(), name_.size(), name_) == 0
                   ? EACCES
                   : 0;
    }

  private:
    std::string name_;
};

int writes_made = 0;
void stop_after_two_writes() {
    if (++writes_made == 2) ::kill(getpid(), SIGKILL);
}

// Runs `change` in a child process that is stopped inside it; true when it was.
bool stopped_in(const std::function<void()>& change) {
    const pid_t child = fork();
    if (child == 0) {
        change();
        _exit(2);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// STATUS.DAT's counter, a mail record past EMAIL.DAT's end, and a network record.
void three_file_change(const HostContext& ctx) {
    HostTransaction tx(ctx);
    int status = -1, email = -1, net = -1;
    if (!tx.begin().ok() ||
        !tx.open(ctx.data_dir + "STATUS.DAT", HostOpen::must_exist, status).ok() ||
        !tx.write(status, 0, "1044", 4).ok() ||
        !tx.open(ctx.data_dir + "EMAIL.DAT", HostOpen::must_exist, email).ok() ||
        !tx.write(email, 200, std::string(100, 'D').data(), 100).ok() ||
        !tx.open_append(ctx.data_dir + "P1.NET", net).ok())
        return;
    const std::string rec = net_record("door's post");
    if (!tx.append_record(net, rec.data(), rec.size()).ok()) return;
    (void)tx.commit();
}

void two_file_change(const HostContext& ctx) {
    host_files::set_after_write_hook(stop_after_two_writes);
    HostTransaction tx(ctx);
    int a = -1, b = -1;
    if (tx.begin().ok() && tx.open(ctx.data_dir + "A.DAT", HostOpen::must_exist, a).ok() &&
        tx.write(a, 10, "new", 3).ok() &&
        tx.open(ctx.data_dir + "CHIT.SUB", HostOpen::must_exist, b).ok() &&
        tx.write(b, 0, "NEW", 3).ok())
        (void)tx.commit();
}

// Killed after its journal was written, before it touched a file: then the host and the network
// software wrote the same places. The next start keeps every byte of theirs.
TEST(Journal, AnUndoLeavesWhatOthersWroteAfterTheStop) {
    Bbs b;
    ASSERT_TRUE(write_file(b.data("STATUS.DAT"), "1043" + std::string(96, 's')));
    ASSERT_TRUE(write_file(b.data("EMAIL.DAT"), std::string(200, 'm')));
    ASSERT_TRUE(write_file(b.data("P1.NET"), net_record("earlier")));
    ASSERT_TRUE(stopped_in([&] {
        StopBeforeTheWrites stop;
        host_io::set_layer(&stop);
        three_file_change(b.ctx);
    }));
    ASSERT_FALSE(read_file(b.ctx.journal_path).empty());
    // The other writers, under their own locks, after the stop.
    test_support::patch_file(b.data("STATUS.DAT"), 0, "1045");
    const std::string host_mail(100, 'H');
    test_support::patch_file(b.data("EMAIL.DAT"), 200, host_mail);
    const std::string theirs = net_record("network software's record");
    test_support::patch_file(b.data("P1.NET"), read_file(b.data("P1.NET")).size(), theirs);

    const HostResult r = recover_journal(b.ctx);
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(read_file(b.data("STATUS.DAT")).substr(0, 4), "1045");
    EXPECT_EQ(read_file(b.data("EMAIL.DAT")), std::string(200, 'm') + host_mail);
    EXPECT_EQ(read_file(b.data("P1.NET")), net_record("earlier") + theirs);
    EXPECT_TRUE(read_file(b.ctx.journal_path).empty());
    const std::string log = read_file(b.log);
    EXPECT_NE(log.find("STATUS.DAT at offset 0 was changed by another writer"), std::string::npos)
        << log;
    EXPECT_NE(log.find("EMAIL.DAT at offset 200"), std::string::npos) << log;
}

// What a stopped change left is undone where its own bytes stand, and cut back where it grew.
TEST(Journal, AnUndoPutsBackWhatTheStoppedChangeWrote) {
    Bbs b;
    ASSERT_TRUE(write_file(b.data("A.DAT"), std::string(64, 'a')));
    ASSERT_TRUE(write_file(b.data("CHIT.SUB"), std::string(64, 'c')));
    writes_made = 0;
    ASSERT_TRUE(stopped_in([&] { two_file_change(b.ctx); }));
    EXPECT_EQ(read_file(b.data("CHIT.SUB")).substr(0, 3), "NEW");
    ASSERT_TRUE(recover_journal(b.ctx).ok());
    EXPECT_EQ(read_file(b.data("A.DAT")), std::string(64, 'a'));
    EXPECT_EQ(read_file(b.data("CHIT.SUB")), std::string(64, 'c'));
}

// Many writes over one another before the commit, named and unnamed (as a store's blocks are
// taken, freed and taken again): the change reads and leaves what the last write says, and a
// change killed after its writes were made in place puts back every byte a named write covered.
TEST(Journal, WritesOverWaitingWritesReadAndLandAsTheLastSays) {
    Bbs b;
    constexpr std::size_t OLD_END = 2000;
    std::string original(OLD_END, '\0');
    for (std::size_t i = 0; i < OLD_END; ++i) original[i] = static_cast<char>(i * 7);
    struct Write {
        std::size_t at;
        std::string bytes;
        bool named;
    };
    // A record written inside free blocks taken before it, then writes all over the rest.
    std::vector<Write> writes = {{100, std::string(500, 'u'), false}, {200, "record", true}};
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i)
        writes.push_back({700 + random() % 2200,
                          std::string(1 + random() % 200, static_cast<char>('A' + i % 26)),
                          i >= 40 && random() % 3 != 0});
    std::string model = original;
    std::vector<bool> named_over(OLD_END, false);
    for (const Write& w : writes) {
        if (model.size() < w.at + w.bytes.size()) model.resize(w.at + w.bytes.size(), '\0');
        model.replace(w.at, w.bytes.size(), w.bytes);
        for (std::size_t k = w.at; w.named && k < std::min(OLD_END, w.at + w.bytes.size()); ++k)
            named_over[k] = true;
    }
    const auto change = [&](bool killed) {
        HostTransaction tx(b.ctx);
        int h = -1;
        ASSERT_TRUE(tx.begin().ok());
        ASSERT_TRUE(tx.open(b.data("A.DAT"), HostOpen::must_exist, h).ok());
        for (const Write& w : writes) {
            const auto at = static_cast<int64_t>(w.at);
            ASSERT_TRUE((w.named ? tx.write(h, at, w.bytes.data(), w.bytes.size())
                                 : tx.write_unnamed(h, at, w.bytes.data(), w.bytes.size()))
                            .ok());
        }
        std::string seen(model.size(), '?');
        std::size_t got = 0;
        ASSERT_TRUE(tx.read(h, 0, seen.data(), seen.size(), got).ok());
        ASSERT_EQ(got, model.size());
        ASSERT_EQ(seen, model);
        if (killed) {
            // Every write made in place (a cut past the end makes them first), then a kill.
            ASSERT_TRUE(tx.truncate(h, 1 << 20).ok());
            ::kill(getpid(), SIGKILL);
        }
        ASSERT_TRUE(tx.commit().ok());
    };
    ASSERT_TRUE(write_file(b.data("A.DAT"), original));
    ASSERT_TRUE(stopped_in([&] { change(true); }));
    ASSERT_TRUE(recover_journal(b.ctx).ok());
    const std::string undone = read_file(b.data("A.DAT"));
    ASSERT_EQ(undone.size(), OLD_END);
    for (std::size_t k = 0; k < OLD_END; ++k) {
        if (named_over[k]) {
            ASSERT_EQ(undone[k], original[k]) << "byte " << k;
        }
    }
    change(false);
    EXPECT_EQ(read_file(b.data("A.DAT")), model);
}

// A file that cannot be opened for a moment: nothing is undone in part, the journal stays and
// every change is refused with the cause in the log, until a later start can undo it whole.
TEST(Journal, ARollBackBlockedByAnUnopenableFileWaitsAndRefusesChanges) {
    Bbs b;
    ASSERT_TRUE(write_file(b.data("A.DAT"), std::string(64, 'a')));
    ASSERT_TRUE(write_file(b.data("CHIT.SUB"), std::string(64, 'c')));
    writes_made = 0;
    ASSERT_TRUE(stopped_in([&] { two_file_change(b.ctx); }));
    const std::string journal = read_file(b.ctx.journal_path);
    ASSERT_FALSE(journal.empty());
    {
        Unopenable blocked("CHIT.SUB");
        host_io::set_layer(&blocked);
        EXPECT_EQ(recover_journal(b.ctx).code, HOST_UNFINISHED);
        HostTransaction tx(b.ctx);
        const HostResult r = tx.begin();
        EXPECT_EQ(r.code, HOST_UNFINISHED);
        EXPECT_EQ(describe(r), "CORVIDEX.JNL: an unfinished change waits for the sysop");
        host_io::set_layer(nullptr);
    }
    EXPECT_EQ(read_file(b.ctx.journal_path), journal);
    EXPECT_EQ(read_file(b.data("A.DAT")).substr(10, 3), "new");  // not undone in part
    const std::string log = read_file(b.log);
    EXPECT_NE(log.find("cannot open CHIT.SUB: Permission denied"), std::string::npos) << log;
    EXPECT_NE(log.find("CORVIDEX.JNL stays"), std::string::npos) << log;

    ASSERT_TRUE(recover_journal(b.ctx).ok());
    EXPECT_EQ(read_file(b.data("A.DAT")), std::string(64, 'a'));
    EXPECT_EQ(read_file(b.data("CHIT.SUB")), std::string(64, 'c'));
    EXPECT_TRUE(read_file(b.ctx.journal_path).empty());
}

// A journal that does not add up is never thrown away: the half-made change stays for the sysop.
TEST(Journal, ADamagedJournalStaysAndChangesNothing) {
    Bbs b;
    ASSERT_TRUE(write_file(b.data("A.DAT"), std::string(64, 'a')));
    ASSERT_TRUE(write_file(b.data("CHIT.SUB"), std::string(64, 'c')));
    writes_made = 0;
    ASSERT_TRUE(stopped_in([&] { two_file_change(b.ctx); }));
    std::string journal = read_file(b.ctx.journal_path);
    ASSERT_GT(journal.size(), journal::HEADER_SIZE + 80);
    for (const std::size_t at : {std::size_t{4}, journal::HEADER_SIZE + 60}) {
        SCOPED_TRACE(at);
        std::string damaged = journal;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        ASSERT_TRUE(write_file(b.ctx.journal_path, damaged));
        EXPECT_EQ(recover_journal(b.ctx).code, HOST_UNFINISHED);
        EXPECT_EQ(read_file(b.ctx.journal_path), damaged);
        EXPECT_EQ(read_file(b.data("CHIT.SUB")).substr(0, 3), "NEW");
    }
    EXPECT_NE(read_file(b.log).find("CORVIDEX.JNL is damaged"), std::string::npos);
}

// A BBS tree copied after a stop carries the journal along: it names the copy's files by their
// names, but they are other files, so the copy's start undoes nothing and the original's does.
TEST(Journal, AJournalInACopiedTreeTouchesNeitherTree) {
    test_support::TempDir top;
    const std::string original = top.file("bbs"), copy = top.file("copy");
    Bbs b(original);
    ASSERT_TRUE(write_file(b.data("A.DAT"), std::string(64, 'a')));
    ASSERT_TRUE(write_file(b.data("CHIT.SUB"), std::string(64, 'c')));
    writes_made = 0;
    ASSERT_TRUE(stopped_in([&] { two_file_change(b.ctx); }));
    fs::copy(original, copy, fs::copy_options::recursive);
    Bbs c(copy);
    EXPECT_EQ(recover_journal(c.ctx).code, HOST_UNFINISHED);
    EXPECT_EQ(read_file(c.data("CHIT.SUB")).substr(0, 3), "NEW");
    EXPECT_EQ(read_file(b.data("CHIT.SUB")).substr(0, 3), "NEW");
    EXPECT_NE(read_file(c.log).find("is no longer the file"), std::string::npos);
    ASSERT_TRUE(recover_journal(b.ctx).ok());
    EXPECT_EQ(read_file(b.data("CHIT.SUB")), std::string(64, 'c'));
}

// A journal whose entry names a place outside the BBS's directories writes nothing there.
TEST(Journal, AnEntryOutsideTheBbsIsNotApplied) {
    test_support::TempDir top;
    Bbs b(top.file("bbs"));
    const std::string outside = top.file("outside.txt");
    ASSERT_TRUE(write_file(outside, "untouched"));
    struct stat st;
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    for (const std::string name : {"../../outside.txt", "/etc/passwd", "DATA/../../outside.txt"}) {
        SCOPED_TRACE(name);
        journal::Entry e;
        e.kind = journal::BYTES;
        e.root = journal::DATA;
        e.name = name;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        e.offset = 0;
        e.old_length = 9;
        e.write_len = 9;
        e.old_bytes = "REWRITTEN";
        e.sums = journal::piece_sums(0, "untouched", 9);
        const uint64_t nonce = 7;
        ASSERT_TRUE(write_file(
            b.ctx.journal_path,
            journal::encode_header(nonce) + journal::encode_batch({e}, journal::BATCH_END, nonce)));
        EXPECT_EQ(recover_journal(b.ctx).code, HOST_UNFINISHED);
        EXPECT_EQ(read_file(outside), "untouched");
    }
}

// Made for the door alone and never through a link: it holds old bytes of every file it names.
TEST(Journal, IsMadePrivateAndNeverThroughALink) {
    Bbs b;
    ASSERT_TRUE(write_file(b.data("A.DAT"), "a"));
    const mode_t old = umask(0);
    {
        HostTransaction tx(b.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ASSERT_TRUE(tx.commit().ok());
    }
    umask(old);
    struct stat st;
    ASSERT_EQ(::stat(b.ctx.journal_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Bbs linked;
    const std::string target = linked.dir.file("elsewhere");
    ASSERT_TRUE(write_file(target, ""));
    ASSERT_EQ(::symlink(target.c_str(), linked.ctx.journal_path.c_str()), 0);
    HostTransaction tx(linked.ctx);
    EXPECT_FALSE(tx.begin().ok());
}

// A journal named from the current directory would be another file on another node: refused,
// and nothing is made where the door stands.
TEST(Journal, ARelativeJournalIsRefused) {
    Bbs b;
    ASSERT_EQ(::chdir(b.dir.path().c_str()), 0);
    for (const char* name : {"CORVIDEX.JNL", "C:CORVIDEX.JNL", "\\CORVIDEX.JNL"}) {
        HostContext ctx = b.ctx;
        ctx.journal_path = name;
        HostTransaction tx(ctx);
        const HostResult r = tx.begin();
        EXPECT_EQ(r.code, HOST_REFUSED) << name;
        HostReadLock view;
        EXPECT_EQ(view.take(ctx).code, HOST_REFUSED) << name;
        EXPECT_EQ(recover_journal(ctx).code, HOST_REFUSED) << name;
    }
    EXPECT_FALSE(test_support::file_exists(b.dir.file("CORVIDEX.JNL")));
}

// A one-file text is made inside its change and removed only when the change commits: a change
// rolled back (or stopped) leaves no new file and every old one its post names.
TEST(Journal, OneFileTextsComeAndGoWithTheirChange) {
    Bbs b;
    const std::string dir = b.ctx.msgs_dir + "ONEFILE/";
    fs::create_directories(dir);
    ASSERT_TRUE(write_file(dir + "1", "an old post's text\x1a"));
    MessageRef made{text_store::STORAGE_FILE_IN_DIR, 0};
    {
        HostTransaction tx(b.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ASSERT_TRUE(write_text(tx, "ONEFILE", "a new text", made, true).ok());
        EXPECT_EQ(made.location, 2u);
        EXPECT_TRUE(test_support::file_exists(dir + "2"));
        ASSERT_TRUE(
            delete_text(tx, MessageRef{text_store::STORAGE_FILE_IN_DIR, 1}, "ONEFILE").ok());
        EXPECT_TRUE(test_support::file_exists(dir + "1"));  // not before the commit
        tx.rollback();
    }
    EXPECT_FALSE(test_support::file_exists(dir + "2"));
    EXPECT_TRUE(test_support::file_exists(dir + "1"));
    {
        HostTransaction tx(b.ctx);
        ASSERT_TRUE(tx.begin().ok());
        ASSERT_TRUE(
            delete_text(tx, MessageRef{text_store::STORAGE_FILE_IN_DIR, 1}, "ONEFILE").ok());
        ASSERT_TRUE(tx.commit().ok());
    }
    EXPECT_FALSE(test_support::file_exists(dir + "1"));

    // Stopped after the text was made: the next start takes it away again.
    writes_made = 0;
    ASSERT_TRUE(stopped_in([&] {
        host_files::set_after_write_hook([] { ::kill(getpid(), SIGKILL); });
        HostTransaction tx(b.ctx);
        MessageRef ref{text_store::STORAGE_FILE_IN_DIR, 0};
        if (tx.begin().ok()) (void)write_text(tx, "ONEFILE", "stopped", ref, true);
    }));
    ASSERT_TRUE(recover_journal(b.ctx).ok());
    EXPECT_TRUE(fs::is_empty(dir)) << "a text of a stopped change is left";
}

}  // namespace
