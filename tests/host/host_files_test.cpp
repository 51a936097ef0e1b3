// SPDX-License-Identifier: Apache-2.0
// The host-file change module on real files in a fresh directory, with no door run behind it:
// outbound files appended in place whatever the sysop made of them, torn tails moved aside,
// failed writes cut back, locks that give up with a clear word, and the journal that a killed
// process leaves rolled back by the next change.
#include "host/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/door_host.h"
#include "core/door_state.h"
#include "host/email.h"
#include "host/host_user.h"
#include "host/text_store.h"
#include "platform/dos_fs.h"
#include "tests/support/test_support.h"

namespace {

using test_support::read_file;
using test_support::write_file;

struct Scratch {
    test_support::TempDir dir;
    HostContext ctx;
    Scratch() {
        ctx.data_dir = dir.path() + "/";
        ctx.msgs_dir = dir.path() + "/";
        ctx.journal_path = dir.path() + "/CORVIDEX.JNL";
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

// One outbound record: a header whose lengths say `text` follows, then the text.
std::string net_record(const std::string& text) {
    std::string r(24, '\0');
    r[8] = 2;
    r[18] = static_cast<char>(text.size() & 0xFF);
    r[19] = static_cast<char>(text.size() >> 8);
    return r + text;
}

HostResult append(const HostContext& ctx, const std::string& path, const std::string& record) {
    HostTransaction tx(ctx);
    HostResult r = tx.begin();
    int h = -1;
    if (r.ok()) r = tx.open_append(path, h);
    if (r.ok()) r = tx.append_record(h, record.data(), record.size());
    if (r.ok()) r = tx.commit();
    return r;
}

struct Shape {
    const char* name;
    // Makes P0.NET (holding `before`) as the sysop set it up; returns the path the door writes.
    bool (*make)(const Scratch& s, const std::string& before);
};

const Shape SHAPES[] = {
    {"a plain file",
     [](const Scratch& s, const std::string& b) { return write_file(s.file("P0.NET"), b); }},
    {"a link into the network software's spool",
     [](const Scratch& s, const std::string& b) {
         return ::mkdir(s.file("spool").c_str(), 0755) == 0 &&
                write_file(s.file("spool/p0.net"), b) &&
                ::symlink("spool/p0.net", s.file("P0.NET").c_str()) == 0;
     }},
    {"owned by the network user, mode 0622",
     [](const Scratch& s, const std::string& b) {
         return write_file(s.file("P0.NET"), b) &&
                ::chown(s.file("P0.NET").c_str(), 65534, 65534) == 0 &&
                ::chmod(s.file("P0.NET").c_str(), 0622) == 0;
     }},
    {"append-only",
     [](const Scratch& s, const std::string& b) {
         return write_file(s.file("P0.NET"), b) &&
                std::system(("chattr +a '" + s.file("P0.NET") + "' 2>/dev/null").c_str()) == 0;
     }},
};

TEST(HostFiles, OutboundFilesAreAppendedInPlaceAsTheSysopMadeThem) {
    const std::string before = net_record(std::string("first\0old", 9));
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(shape.name);
        Scratch s;
        if (getuid() != 0 && std::string(shape.name).find("owned") != std::string::npos) continue;
        if (!shape.make(s, before)) {
            ASSERT_NE(std::string(shape.name), "a plain file");
            continue;  // this file system (or user) cannot make that shape
        }
        struct stat was, link_was;
        ASSERT_EQ(::stat(s.file("P0.NET").c_str(), &was), 0);
        ASSERT_EQ(::lstat(s.file("P0.NET").c_str(), &link_was), 0);
        const std::string added = net_record(std::string("second\0new text", 15));
        const HostResult r = append(s.ctx, s.file("P0.NET"), added);
        EXPECT_TRUE(r.ok()) << describe(r);
        struct stat now, link_now;
        ASSERT_EQ(::stat(s.file("P0.NET").c_str(), &now), 0);
        ASSERT_EQ(::lstat(s.file("P0.NET").c_str(), &link_now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_uid, was.st_uid);
        EXPECT_EQ(now.st_gid, was.st_gid);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(S_ISLNK(link_now.st_mode), S_ISLNK(link_was.st_mode));
        EXPECT_EQ(read_file(s.file("P0.NET")), before + added);
        std::system(("chattr -a '" + s.file("P0.NET") + "' 2>/dev/null").c_str());
    }
}

TEST(HostFiles, ATornTailIsMovedAsideAndCutOffBeforeTheAppend) {
    Scratch s;
    const std::string whole = net_record("kept");
    const std::string torn = net_record("cut off by a power failure").substr(0, 30);
    ASSERT_TRUE(write_file(s.file("P1.NET"), whole + torn));
    const std::string log = s.file("corvidex.log");
    setenv("CORVIDEX_LOG", log.c_str(), 1);
    const std::string added = net_record("after");
    // A tail that changed a moment ago may be a record another program is still writing.
    HostResult r = append(s.ctx, s.file("P1.NET"), added);
    EXPECT_EQ(r.code, HOST_BUSY);
    EXPECT_EQ(read_file(s.file("P1.NET")), whole + torn);
    const struct timespec settled[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, s.file("P1.NET").c_str(), settled, 0), 0);
    r = append(s.ctx, s.file("P1.NET"), added);
    unsetenv("CORVIDEX_LOG");
    ASSERT_TRUE(r.ok()) << describe(r);
    EXPECT_EQ(read_file(s.file("P1.NET")), whole + added);
    std::string aside;
    for (const dos::FindEntry& e : dos::find_files(s.file("*.torn")))
        aside = read_file(s.file(e.name));
    EXPECT_EQ(aside, torn);
    EXPECT_NE(read_file(log).find("cut-off record moved to"), std::string::npos) << read_file(log);
}

TEST(HostFiles, AFailedAppendLeavesTheFileAsItWasAndSaysWhy) {
    Scratch s;
    const std::string before = net_record("there");
    ASSERT_TRUE(write_file(s.file("P0.NET"), before));
    for (long nth : {1L, 2L}) {  // the journal, then the record itself
        dos::fail_nth_write(nth);
        const HostResult r = append(s.ctx, s.file("P0.NET"), net_record("lost"));
        dos::fail_nth_write(0);
        EXPECT_EQ(r.code, HOST_NO_SPACE) << nth;
        EXPECT_NE(describe(r).find("disk full"), std::string::npos) << describe(r);
        EXPECT_EQ(read_file(s.file("P0.NET")), before) << nth;
    }
}

// A child process holds the journal's lock as another node's change would.
TEST(HostFiles, ALockHeldElsewhereEndsInBusyAfterTheWait) {
    Scratch s;
    ASSERT_TRUE(write_file(s.ctx.journal_path, ""));
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(s.ctx.journal_path.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        char c = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) != 1) _exit(1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    host_files::set_lock_wait_override(0.2);
    HostTransaction tx(s.ctx);
    const HostResult r = tx.begin();
    host_files::set_lock_wait_override(0);
    EXPECT_EQ(r.code, HOST_BUSY);
    EXPECT_EQ(describe(r), "CORVIDEX.JNL busy on another node");
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    // Once the other node is done, the change goes ahead.
    HostTransaction again(s.ctx);
    EXPECT_TRUE(again.begin().ok());
}

int writes_made = 0;
void kill_after_second_write() {
    if (++writes_made == 2) ::kill(getpid(), SIGKILL);
}

// Two files changed (one of them grown), then the process is killed before it commits: after
// the writes are made, before the journal is emptied.
TEST(HostFiles, AJournalLeftByAKilledProcessIsRolledBackByTheNextChange) {
    Scratch s;
    ASSERT_TRUE(write_file(s.file("A.DAT"), std::string(300, 'a')));
    ASSERT_TRUE(write_file(s.file("B.DAT"), std::string(100, 'b')));
    const pid_t child = fork();
    if (child == 0) {
        host_files::set_after_write_hook(kill_after_second_write);
        HostTransaction tx(s.ctx);
        int a = -1, b = -1;
        if (!tx.begin().ok() || !tx.open(s.file("A.DAT"), HostOpen::must_exist, a).ok() ||
            !tx.write(a, 100, "CHANGED", 7).ok() ||
            !tx.open(s.file("B.DAT"), HostOpen::must_exist, b).ok() ||
            !tx.write(b, 50, std::string(200, 'B').data(), 200).ok())
            _exit(1);
        (void)tx.commit();
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(read_file(s.file("A.DAT")).substr(100, 7), "CHANGED");
    ASSERT_EQ(read_file(s.file("B.DAT")).size(), 250u);
    ASSERT_FALSE(read_file(s.ctx.journal_path).empty());

    EXPECT_TRUE(recover_journal(s.ctx).ok());
    EXPECT_EQ(read_file(s.file("A.DAT")), std::string(300, 'a'));
    EXPECT_EQ(read_file(s.file("B.DAT")), std::string(100, 'b'));
    EXPECT_TRUE(read_file(s.ctx.journal_path).empty());
}

void kill_after_first_write() {
    ::kill(getpid(), SIGKILL);
}

// A process killed while its record goes into P1.NET leaves the record's first bytes only (the
// kernel ends a write at a page boundary for a dying process): the next start cuts them off.
// The record goes out after the rest of its change is on the disk: a kill while it is written
// leaves it to the next start to finish, whole and once.
TEST(HostFiles, ARecordCutShortByAKillIsFinishedByTheNextStart) {
    Scratch s;
    const std::string before = net_record("earlier record");
    const std::string record = net_record(std::string(600, 'r'));
    ASSERT_TRUE(write_file(s.file("P1.NET"), before));
    const pid_t child = fork();
    if (child == 0) {
        host_files::set_after_write_hook(kill_after_first_write);
        (void)append(s.ctx, s.file("P1.NET"), record);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(read_file(s.ctx.journal_path).empty());
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{24}, record.size() - 1, record.size()}) {
        SCOPED_TRACE(piece);
        const std::string journal = read_file(s.ctx.journal_path);
        ASSERT_TRUE(write_file(s.file("P1.NET"), before + record.substr(0, piece)));
        EXPECT_TRUE(recover_journal(s.ctx).ok());
        EXPECT_EQ(read_file(s.file("P1.NET")), before + record);
        EXPECT_TRUE(recover_journal(s.ctx).ok());
        EXPECT_EQ(read_file(s.file("P1.NET")), before + record);
        ASSERT_TRUE(write_file(s.ctx.journal_path, journal));  // the same kill, the next piece
    }
}

TEST(HostFiles, AFailedWriteUndoesTheWritesBeforeIt) {
    Scratch s;
    ASSERT_TRUE(write_file(s.file("A.DAT"), std::string(64, 'a')));
    ASSERT_TRUE(write_file(s.file("B.DAT"), std::string(64, 'b')));
    {
        HostTransaction tx(s.ctx);
        int a = -1, b = -1;
        ASSERT_TRUE(tx.begin().ok());
        ASSERT_TRUE(tx.open(s.file("A.DAT"), HostOpen::must_exist, a).ok());
        ASSERT_TRUE(tx.write(a, 0, "new", 3).ok());
        ASSERT_TRUE(tx.open(s.file("B.DAT"), HostOpen::must_exist, b).ok());
        ASSERT_TRUE(tx.write(b, 0, "new", 3).ok());
        dos::fail_nth_write(3);  // the journal, A's write, then B's fails
        EXPECT_EQ(tx.commit().code, HOST_NO_SPACE);
        dos::fail_nth_write(0);
    }
    EXPECT_EQ(read_file(s.file("A.DAT")), std::string(64, 'a'));
    EXPECT_EQ(read_file(s.file("B.DAT")), std::string(64, 'b'));
    EXPECT_TRUE(read_file(s.ctx.journal_path).empty());
}

TEST(HostFiles, AStoreMadeAnewNeverHandsOutBlocksOldPostsName) {
    Scratch s;
    HostTransaction tx(s.ctx);
    ASSERT_TRUE(tx.begin().ok());
    MessageRef ref{text_store::STORAGE_BLOCKS, 0};
    ASSERT_TRUE(write_text(tx, "LOST", std::string(600, 't'), ref, true, {1, 2, 4}).ok());
    ASSERT_TRUE(tx.commit().ok());
    EXPECT_EQ(ref.location, 3u);  // two blocks: 3 and 5
    TextStore store;
    ASSERT_TRUE(store.open(s.ctx, "LOST"));
    EXPECT_EQ(store.table()[1], text_store::BLOCK_LAST);
    EXPECT_EQ(store.table()[2], text_store::BLOCK_LAST);
    EXPECT_EQ(store.table()[3], 5);
    EXPECT_EQ(store.table()[4], text_store::BLOCK_LAST);
    EXPECT_EQ(store.table()[5], text_store::BLOCK_LAST);
}

// A store whose table cannot be read (here a file that fails every read) frees nothing.
TEST(HostFiles, ATextIsNotFreedByATableThatCannotBeRead) {
    Scratch s;
    ASSERT_EQ(::symlink("/proc/self/mem", s.file("BROKEN.DAT").c_str()), 0);
    HostTransaction tx(s.ctx);
    ASSERT_TRUE(tx.begin().ok());
    const HostResult r = delete_text(tx, MessageRef{text_store::STORAGE_BLOCKS, 1}, "BROKEN");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(describe(r), "BROKEN.DAT: Input/output error");
    tx.rollback();
}

// The caller's write-back puts in what this run changed and keeps what others changed meanwhile.
TEST(HostFiles, TheWriteBackKeepsChangesMadeMeanwhile) {
    Scratch s;
    std::string users(3 * USER_RECORD_SIZE, '\0');
    const std::size_t me = 2 * USER_RECORD_SIZE;
    users[me + user_lst::SL] = 50;
    users[me + user_lst::MAIL_WAITING] = 4;
    users[me + user_lst::MESSAGES_POSTED] = 10;
    ASSERT_TRUE(write_file(s.file("USER.LST"), users));
    UserFields loaded;
    loaded.sl = 50;
    loaded.mail_waiting = 4;
    loaded.messages_posted = 10;
    UserFields pending = loaded;
    pending.messages_posted = 13;  // three replies imported here
    pending.mail_waiting = 2;      // two mails deleted by the commit
    pending.qscan_ptr[0] = 1234;   // a pointer moved
    // Meanwhile: the sysop raised the level, another node posted 5 and mailed the caller once.
    users[me + user_lst::SL] = 60;
    users[me + user_lst::MESSAGES_POSTED] = 15;
    users[me + user_lst::MAIL_WAITING] = 5;
    ASSERT_TRUE(write_file(s.file("USER.LST"), users));

    HostTransaction tx(s.ctx);
    HostUser written;
    ASSERT_TRUE(tx.begin().ok());
    ASSERT_TRUE(write_back_user(tx, 2, USER_RECORD_SIZE, loaded, pending, written).ok());
    ASSERT_TRUE(tx.commit().ok());
    const std::string after = read_file(s.file("USER.LST"));
    EXPECT_EQ(static_cast<uint8_t>(after[me + user_lst::SL]), 60);
    EXPECT_EQ(static_cast<uint8_t>(after[me + user_lst::MESSAGES_POSTED]), 18);
    EXPECT_EQ(static_cast<uint8_t>(after[me + user_lst::MAIL_WAITING]), 3);
    EXPECT_EQ(le::get32(reinterpret_cast<const uint8_t*>(after.data()), me + user_lst::QSCAN_PTR),
              1234u);
    EXPECT_EQ(after.substr(0, me), users.substr(0, me));
}

}  // namespace

namespace {

// Nodes that start in directories of their own share corvidex.usr through links: the journal goes
// beside the one real file, so every node rolls back what any node left.
TEST(HostFiles, TheJournalLiesBesideTheSharedDoorUserFile) {
    test_support::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("node1").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("shared/corvidex.usr"), ""));
    ASSERT_EQ(::symlink("../shared/corvidex.usr", dir.file("node1/corvidex.usr").c_str()), 0);
    DoorState door;
    door.start_dir = dir.file("node1");
    char* real = realpath(dir.file("shared").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(door_host_context(door).journal_path, std::string(real) + "/CORVIDEX.JNL");
    std::free(real);
}

}  // namespace
