// SPDX-License-Identifier: Apache-2.0
// DOS paths, drives, wildcards, directory listings and binary files over a temporary tree.
#include "platform/dos_fs.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/env_test.h"

namespace {

// Exercises the dos:: path, directory and file calls against a real directory tree and checks the
// results in host terms. The DosFs fixture builds the tree, maps drive C onto it through an
// environment variable and moves the process into it; each test then passes DOS spellings in and
// compares what comes back with paths under root_. The environment, the process's working
// directory and the injected write fault are process-wide, so the fixture resets drives and
// directory before each test. The write fault taken from the environment needs a newly started
// process, which one test gets by running this same binary again.
std::string real_path(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// getcwd reports a path free of symbolic links, so it can only equal root_ because that went
// through real_path. On failure the result is empty and the comparison in the test fails.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Creates the file or empties an existing one. The stream is a temporary that closes at the end of
// the statement, so the text is on disk before the next call looks at it. The directory must
// already exist.
void touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

// A fresh tree: root/WWIV/DATA/USER.LST, root/WWIV/config.dat, root/WWIV/temp/, with drive C mapped
// to root and the process started in root.
class DosFs : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dosfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // mkdtemp has filled in the X's in place. Resolving links here matters when /tmp is itself
        // a link: otherwise the comparisons with cwd() would fail on the prefix.
        root_ = real_path(tmpl);
        mkdir((root_ + "/WWIV").c_str(), 0755);
        mkdir((root_ + "/WWIV/DATA").c_str(), 0755);
        mkdir((root_ + "/WWIV/temp").c_str(), 0755);
        touch(root_ + "/WWIV/DATA/USER.LST", "users");
        touch(root_ + "/WWIV/config.dat", "cfg");
        // Clears mappings inherited from the shell or left by an earlier test:
        // ChangeDirectoryAndDrive, for one, ends with drive D still set.
        for (int d = 0; d < 26; ++d)
            unsetenv((std::string("CORVIDEX_DRIVE_") + char('A' + d)).c_str());
        setenv("CORVIDEX_DRIVE_C", root_.c_str(), 1);
        // Tests that never change directory rely on this: their relative names start at C's root.
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    // Steps out of the tree before deleting it, so the process is not left standing in a removed
    // directory when the next test begins.
    void TearDown() override {
        chdir("/");
        std::string cmd = "rm -rf '" + root_ + "'";
        (void)system(cmd.c_str());
    }
    // Absolute host path without a trailing slash; expected paths are built by appending "/WWIV"
    // and the like.
    std::string root_;
};

// One pattern, one bare file name without directories, and whether they must match.
struct WildCase {
    const char* pattern;
    const char* name;
    bool match;
};

const WildCase kWild[] = {
    {"*.*", "hello", true},
    {"*.*", "MESSAGES.DAT", true},
    {"*.*", "a.b.c", true},
    {"*.*", ".hidden", true},
    {"*", "bbsnews", true},
    {"*", "CONTROL.DAT", false},
    {"blt*.*", "blt-0.x", true},
    {"blt*.*", "BLT", true},
    {"BLT*.*", "blt-9.x", true},
    {"blt*.*", "bulletin", false},
    {"*.dat", "CONTROL.DAT", true},
    {"*.DAT", "control.dat", true},
    {"*.dat", "control.datx", false},
    {"*.ndx", "000.NDX", true},
    {"*.ndx", "ndx", false},
    {"hello.*", "HELLO", true},
    {"hello.*", "hello.txt", true},
    {"hello.*", "hellox", false},
    {"?.NDX", "1.ndx", true},
    {"???.NDX", "12.ndx", true},
    {"?.NDX", "12.ndx", false},
    {"FILE?.TXT", "FILE.TXT", true},
    {"F?LE.TXT", "FLE.TXT", false},
    {"config.dat", "CONFIG.DAT", true},
    {"config.dat", "config.da", false},
    {"*.id", "DOOR.ID", true},
    {"out*.*", "OUT1.PKT", true},
};

TEST(WildcardMatch, DosRules) {
    // All rows run inside one test, so the message has to name the pair that failed.
    for (const auto& c : kWild)
        EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

struct ResolveCase {
    const char* dos_path;
    const char* want;  // relative to root
};

// The forms differ in where they start: a leading backslash at the drive's root, a bare name or
// "C:DATA" at the current directory. From WWIV, "C:DATA" therefore gives /WWIV/DATA, while
// "C:\\..\\..\\WWIV" stops at the root twice and then goes down to /WWIV.
TEST_F(DosFs, ResolvesPaths) {
    // Uses plain chdir, so the relative rows also show that resolve follows a directory change
    // made outside the dos:: calls.
    ASSERT_EQ(chdir((root_ + "/WWIV").c_str()), 0);
    const ResolveCase cases[] = {
        {"C:\\WWIV\\DATA\\USER.LST", "/WWIV/DATA/USER.LST"},
        {"c:/wwiv/data/user.lst", "/WWIV/DATA/USER.LST"},  // lower case, forward slashes
        {"C:\\wwiv\\Config.DAT", "/WWIV/config.dat"},
        {"DATA\\USER.LST", "/WWIV/DATA/USER.LST"},  // relative to the current directory
        {"data/user.lst", "/WWIV/DATA/USER.LST"},
        {"\\WWIV\\TEMP\\", "/WWIV/temp"},  // root of the current drive
        {"C:", "/WWIV"},                   // the drive's current directory
        {"C:DATA", "/WWIV/DATA"},
        {"C:\\..\\..\\WWIV", "/WWIV"},  // never above the drive's root
        {"..\\WWIV\\.\\DATA", "/WWIV/DATA"},
        {"C:\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::resolve(c.dos_path), root_ + c.want) << c.dos_path;
    // A path starting with a forward slash is taken from the Linux root even while C is current,
    // yet its components still match in any letter case.
    EXPECT_EQ(dos::resolve(root_ + "/WWIV/data/user.lst"), root_ + "/WWIV/DATA/USER.LST");
}

// The failing paths are, in turn, an unmapped drive, a missing directory, a missing file, and a
// file used as if it were a directory.
TEST_F(DosFs, UnresolvablePaths) {
    const char* bad[] = {"D:\\WWIV", "C:\\NOPE\\USER.LST", "C:\\WWIV\\DATA\\MISSING.DAT",
                         "C:\\WWIV\\config.dat\\x"};
    for (const char* p : bad) EXPECT_EQ(dos::resolve(p), "") << p;
    // Creating: the last component may be new and keeps its spelling; the directories must exist.
    EXPECT_EQ(dos::resolve("c:\\wwiv\\data\\New.Dat", true), root_ + "/WWIV/DATA/New.Dat");
    // Even when creating, an existing entry wins over the spelling asked for, so no second file
    // differing only in case appears.
    EXPECT_EQ(dos::resolve("C:\\WWIV\\DATA\\user.lst", true), root_ + "/WWIV/DATA/USER.LST");
    EXPECT_EQ(dos::resolve("C:\\NOPE\\New.Dat", true), "");
    EXPECT_EQ(dos::resolve("D:\\New.Dat", true), "");
}

TEST_F(DosFs, CaseInsensitiveMatchTakesFirstInSortedOrder) {
    mkdir((root_ + "/mix").c_str(), 0755);
    touch(root_ + "/mix/readme.TXT");
    touch(root_ + "/mix/ReadMe.txt");
    // No entry is spelled exactly README.TXT, so byte order decides: 'R' (82) sorts before 'r'
    // (114), which puts ReadMe.txt first. The next call has an exact match, and that beats the
    // order.
    EXPECT_EQ(dos::resolve("C:\\MIX\\README.TXT"), root_ + "/mix/ReadMe.txt");
    EXPECT_EQ(dos::resolve("C:\\MIX\\readme.TXT"), root_ + "/mix/readme.TXT");
    // Each component on its own: the exact "wwiv" is taken even though only "WWIV" has DATA.
    mkdir((root_ + "/wwiv").c_str(), 0755);
    EXPECT_EQ(dos::resolve("C:\\wwiv\\DATA"), "");
    // "Wwiv" matches neither directory exactly, so the first in byte order, "WWIV", is taken, and
    // that one does hold DATA.
    EXPECT_EQ(dos::resolve("C:\\Wwiv\\DATA"), root_ + "/WWIV/DATA");
}

TEST_F(DosFs, StartsOnTheDriveHoldingTheProcessDirectory) {
    EXPECT_EQ(dos::current_dir(), "C:\\");
    // Drives count from A as 0, so C is 2. Nothing has selected a drive yet; it follows from the
    // process's directory lying under C's root.
    EXPECT_EQ(dos::current_drive(), 2);
    ASSERT_EQ(dos::set_current_dir("c:\\wwiv\\temp\\"), 0);
    EXPECT_EQ(cwd(), root_ + "/WWIV/temp");
    // The answer carries the spelling found on disk, not the one passed in, and the trailing
    // backslash is gone.
    EXPECT_EQ(dos::current_dir(), "C:\\WWIV\\temp");
    ASSERT_EQ(dos::set_current_dir(".."), 0);
    EXPECT_EQ(dos::current_dir(), "C:\\WWIV");
}

// Covers the link between three things that must move together: the selected drive, each drive's
// remembered directory, and the process's real working directory.
TEST_F(DosFs, ChangeDirectoryAndDrive) {
    std::string d_root = root_ + "/WWIV/temp";
    setenv("CORVIDEX_DRIVE_D", d_root.c_str(), 1);
    mkdir((d_root + "/SUB").c_str(), 0755);

    ASSERT_EQ(dos::set_current_dir("C:\\WWIV\\DATA"), 0);
    EXPECT_EQ(cwd(), root_ + "/WWIV/DATA");
    EXPECT_EQ(dos::current_dir(), "C:\\WWIV\\DATA");

    // D's root lies inside C's tree: the drive chosen wins for the DOS form.
    ASSERT_EQ(dos::set_current_dir("D:\\SUB"), 0);
    EXPECT_EQ(dos::current_drive(), 3);
    EXPECT_EQ(dos::current_dir(), "D:\\SUB");
    EXPECT_EQ(cwd(), d_root + "/SUB");

    // Each drive keeps its own current directory.
    ASSERT_EQ(dos::set_drive(2), 0);
    EXPECT_EQ(dos::current_dir(), "C:\\WWIV\\DATA");
    // C is current here, so a bare "D:" has to come from the directory remembered for D.
    EXPECT_EQ(dos::resolve("D:"), d_root + "/SUB");
    ASSERT_EQ(dos::set_drive(3), 0);
    EXPECT_EQ(cwd(), d_root + "/SUB");

    // Failures leave everything as it was.
    EXPECT_EQ(dos::set_drive(4), -1);
    EXPECT_EQ(dos::set_current_dir("E:\\"), -1);
    EXPECT_EQ(dos::set_current_dir("C:\\WWIV\\config.dat"), -1);
    EXPECT_EQ(dos::set_current_dir("C:\\MISSING"), -1);
    EXPECT_EQ(cwd(), d_root + "/SUB");
}

// A drive's root is kept between calls: it must still follow every change of its variable,
// and a root that was missing must be found once it exists.
TEST_F(DosFs, DriveMappingFollowsTheEnvironment) {
    const std::string later = root_ + "/later";
    setenv("CORVIDEX_DRIVE_D", later.c_str(), 1);
    EXPECT_EQ(dos::resolve("D:\\"), "");
    ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
    touch(later + "/A.TXT");
    EXPECT_EQ(dos::resolve("d:\\a.txt"), later + "/A.TXT");

    setenv("CORVIDEX_DRIVE_D", (root_ + "/WWIV").c_str(), 1);
    EXPECT_EQ(dos::resolve("D:\\DATA\\USER.LST"), root_ + "/WWIV/DATA/USER.LST");
    ASSERT_EQ(dos::set_current_dir("D:\\DATA"), 0);
    EXPECT_EQ(dos::current_dir(), "D:\\DATA");

    unsetenv("CORVIDEX_DRIVE_D");
    EXPECT_EQ(dos::resolve("D:\\DATA"), "");
    // The process still stands in root_/WWIV/DATA after D's mapping is gone. That directory also
    // lies under C's root, so the same place is now reported through C.
    EXPECT_EQ(dos::current_dir(), "C:\\WWIV\\DATA");
    setenv("CORVIDEX_DRIVE_D", "", 1);
    EXPECT_EQ(dos::set_drive(3), -1);
}

// SetUp cleared the other letters, so removing C leaves no drive at all. Paths then come back in
// Linux form and the drive number is -1.
TEST_F(DosFs, PlainLinuxDirectoryWithoutDrives) {
    unsetenv("CORVIDEX_DRIVE_C");
    ASSERT_EQ(dos::set_current_dir(root_ + "/WWIV"), 0);
    EXPECT_EQ(dos::current_dir(), root_ + "/WWIV");
    EXPECT_EQ(dos::current_drive(), -1);
    EXPECT_EQ(dos::resolve("DATA\\USER.LST"), root_ + "/WWIV/DATA/USER.LST");
    EXPECT_TRUE(dos::file_exists("data\\user.lst"));
    // Outside every drive a leading backslash starts at the Linux root.
    std::string dos_form = root_ + "/WWIV";
    for (char& c : dos_form)
        if (c == '/') c = '\\';
    EXPECT_EQ(dos::resolve(dos_form), root_ + "/WWIV");
    // What current_dir returns can be extended and passed straight back in, even when it is a
    // Linux path.
    ASSERT_EQ(dos::set_current_dir(std::string(dos::current_dir()) + "/DATA"), 0);
    EXPECT_EQ(cwd(), root_ + "/WWIV/DATA");
}

// Creates one entry of each kind, so that each flag is checked against entries that must not carry
// it. In particular dirlink counts as a link and not as a directory, although it leads to one.
TEST_F(DosFs, FindFilesMarksHiddenDirectoriesAndLinks) {
    std::string w = root_ + "/work";
    mkdir(w.c_str(), 0755);
    for (const char* n : {"MESSAGES.DAT", "hello", "blt-0.x", ".hidden", "bbsnews"})
        touch(w + "/" + n);
    mkdir((w + "/SUBDIR").c_str(), 0755);
    ASSERT_EQ(symlink((root_ + "/WWIV/DATA/USER.LST").c_str(), (w + "/link.dat").c_str()), 0);
    ASSERT_EQ(symlink((root_ + "/WWIV").c_str(), (w + "/dirlink").c_str()), 0);
    ASSERT_EQ(chdir(w.c_str()), 0);

    std::vector<std::string> names;
    for (const auto& e : dos::find_files("*.*")) {
        names.push_back(e.name);
        EXPECT_EQ(e.hidden, e.name == ".hidden") << e.name;
        EXPECT_EQ(e.is_dir, e.name == "SUBDIR") << e.name;
        EXPECT_EQ(e.is_link, e.name == "link.dat" || e.name == "dirlink") << e.name;
    }
    // Byte order: the dot sorts before capitals and capitals before small letters. The entries "."
    // and ".." are not listed.
    const std::vector<std::string> all = {".hidden", "MESSAGES.DAT", "SUBDIR", "bbsnews",
                                          "blt-0.x", "dirlink",      "hello",  "link.dat"};
    EXPECT_EQ(names, all);

    names.clear();
    for (const auto& e : dos::find_files("C:\\WORK\\*.dat")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"MESSAGES.DAT", "link.dat"}));
    EXPECT_TRUE(dos::find_files("C:\\NOWHERE\\*.*").empty());
    EXPECT_TRUE(dos::find_files("D:*.*").empty());

    // A link is removed as a link: its target survives; a directory is never removed as a file.
    EXPECT_EQ(dos::remove_file("LINK.DAT"), 0);
    EXPECT_TRUE(dos::file_exists("C:\\WWIV\\DATA\\USER.LST"));
    EXPECT_EQ(dos::remove_file("dirlink"), 0);
    EXPECT_TRUE(dos::dir_exists("C:\\WWIV"));
    EXPECT_EQ(dos::remove_file("SUBDIR"), -1);
    EXPECT_TRUE(dos::dir_exists("subdir"));
    EXPECT_FALSE(dos::file_exists("subdir"));
    EXPECT_EQ(dos::remove_file("missing"), -1);
}

TEST_F(DosFs, FileReadWriteSeekTruncate) {
    dos::File f;
    // Only the create mode makes a missing file; both other modes fail on it.
    EXPECT_FALSE(f.open("C:\\WWIV\\NEW.DAT", dos::OpenMode::read_only));
    EXPECT_FALSE(f.open("C:\\WWIV\\NEW.DAT", dos::OpenMode::read_write));
    EXPECT_FALSE(f.open("C:\\WWIV", dos::OpenMode::read_only));  // a directory is no file
    ASSERT_TRUE(f.open("c:\\wwiv\\data\\New.Dat", dos::OpenMode::create));
    EXPECT_EQ(f.write("0123456789", 10), 10);
    EXPECT_EQ(f.length(), 10);
    // Past 4 GiB: offsets are 64-bit (the file stays sparse).
    const int64_t far = (int64_t{1} << 32) + 5;
    ASSERT_TRUE(f.seek(far));
    EXPECT_EQ(f.write("Z", 1), 1);
    EXPECT_EQ(f.length(), far + 1);
    EXPECT_EQ(f.tell(), far + 1);
    ASSERT_TRUE(f.truncate(4));
    // After the cut to 4 bytes the end is at 4, well below where the last write left the position.
    ASSERT_TRUE(f.seek_end());
    EXPECT_EQ(f.tell(), 4);
    f.close();
    EXPECT_FALSE(f.is_open());
    // A closed file reports -1, which keeps it apart from the 0 that a read at end of file returns
    // further down.
    EXPECT_EQ(f.read(nullptr, 0), -1);

    struct stat st;
    // Goes round the dos:: layer to prove that the name on disk is New.Dat, exactly as given to
    // create.
    ASSERT_EQ(stat((root_ + "/WWIV/DATA/New.Dat").c_str(), &st), 0);
    ASSERT_TRUE(f.open("C:\\WWIV\\DATA\\NEW.DAT", dos::OpenMode::read_write));
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f.read(buf, sizeof buf), 0);
    // The descriptor goes over to moved, which leaves f closed and free for the next open.
    dos::File moved = std::move(f);
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(moved.is_open());

    // Create truncates an existing file, found whatever its spelling.
    ASSERT_TRUE(f.open("C:\\WWIV\\DATA\\new.dat", dos::OpenMode::create));
    EXPECT_EQ(f.length(), 0);
    // No file spelled new.dat exists, so the create above reused New.Dat.
    EXPECT_EQ(stat((root_ + "/WWIV/DATA/new.dat").c_str(), &st), -1);
}

TEST_F(DosFs, InjectedWriteFault) {
    dos::File f;
    ASSERT_TRUE(f.open("C:\\OUT.DAT", dos::OpenMode::create));
    // Counting starts at this call: "ab" is the first write, "cd" the second and failing one.
    // Nothing of "cd" is stored, so the length after "ef" is 4.
    dos::fail_nth_write(2);
    EXPECT_EQ(f.write("ab", 2), 2);
    EXPECT_EQ(f.write("cd", 2), -1);
    EXPECT_EQ(f.write("ef", 2), 2);  // only the nth write fails
    EXPECT_EQ(f.length(), 4);
    dos::fail_nth_write(0);
    EXPECT_EQ(f.write("gh", 2), 2);
}

// Run by WriteFaultFromEnvironment in a fresh process: the variable is read at the first write.
void write_fault_child() {
    dos::File f;
    ASSERT_TRUE(f.open("C:\\OUT.DAT", dos::OpenMode::create));
    EXPECT_EQ(f.write("ab", 2), 2);
    EXPECT_EQ(f.write("cd", 2), -1);
    EXPECT_EQ(f.write("ef", 2), 2);
}
// The variable exists only for its initializer, which registers the test before main runs. The
// suite and test names must stay equal to the filter that WriteFaultFromEnvironment passes.
[[maybe_unused]] const bool write_fault_child_registered = test_support::register_when_set<DosFs>(
    "CORVIDEX_FAIL_WRITE", "DosFs", "WriteFaultFromEnvironmentChild", write_fault_child, __FILE__,
    __LINE__);

TEST_F(DosFs, WriteFaultFromEnvironment) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set only in the forked child, so the parent's later tests never see the fault.
        setenv("CORVIDEX_FAIL_WRITE", "2", 1);
        // Starting the binary anew discards the state inherited through fork, including any write
        // count already begun.
        execl("/proc/self/exe", "platform_tests",
              "--gtest_filter=DosFs.WriteFaultFromEnvironmentChild", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, and 127 makes the check below fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The new file takes the place and the permission bits of the old one, whatever its own were.
TEST_F(DosFs, ReplaceFileKeepsTheOldPermissions) {
    const std::string data = root_ + "/WWIV/DATA/";
    // A plain rename would carry the new file's bits along: the first row would end at 0600
    // instead of 0644, the last at 0640 instead of 0600.
    const mode_t kModes[][2] = {{0600, 0644}, {0644, 0644}, {0640, 0600}};  // {new file, old file}
    for (const auto& m : kModes) {
        // Needed in each round, because the replacement uses the new file up.
        touch(data + "NEW.TMP", "new");
        ASSERT_EQ(chmod((data + "NEW.TMP").c_str(), m[0]), 0);
        ASSERT_EQ(chmod((data + "USER.LST").c_str(), m[1]), 0);
        ASSERT_EQ(dos::replace_file("C:\\WWIV\\DATA\\NEW.TMP", "C:\\WWIV\\DATA\\USER.LST"), 0);
        struct stat st;
        ASSERT_EQ(stat((data + "USER.LST").c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky.
        EXPECT_EQ(st.st_mode & 07777, m[1]) << std::oct << m[0];
        EXPECT_FALSE(dos::file_exists("C:\\WWIV\\DATA\\NEW.TMP"));
    }
}

TEST_F(DosFs, RenameMakeDirExistence) {
    EXPECT_EQ(dos::make_dir("C:\\WWIV\\Work"), 0);
    EXPECT_TRUE(dos::dir_exists("c:\\wwiv\\WORK"));
    EXPECT_EQ(dos::make_dir("C:\\WWIV\\WORK"), -1);
    EXPECT_EQ(dos::rename_file("C:\\WWIV\\CONFIG.DAT", "C:\\WWIV\\DATA\\Moved.DAT"), 0);
    EXPECT_TRUE(dos::file_exists("C:\\WWIV\\DATA\\MOVED.DAT"));
    EXPECT_FALSE(dos::file_exists("C:\\WWIV\\CONFIG.DAT"));
    // An existing target is never replaced; a change of letter case goes through.
    EXPECT_EQ(dos::rename_file("C:\\WWIV\\DATA\\MOVED.DAT", "C:\\WWIV\\DATA\\USER.LST"), -1);
    EXPECT_TRUE(dos::file_exists("C:\\WWIV\\DATA\\MOVED.DAT"));
    // The target name already matches a file, but it is the source itself, so the refusal tested
    // above must not apply.
    EXPECT_EQ(dos::rename_file("C:\\WWIV\\DATA\\MOVED.DAT", "C:\\WWIV\\DATA\\moved.dat"), 0);
    // Asks for the listed name because an existence check ignores case and would pass without the
    // rename; at(0) throws if nothing is found.
    EXPECT_EQ(dos::find_files("C:\\WWIV\\DATA\\MOVED.DAT").at(0).name, "moved.dat");
    EXPECT_EQ(dos::rename_file("C:\\WWIV\\NOPE", "C:\\WWIV\\X"), -1);
}

}  // namespace
