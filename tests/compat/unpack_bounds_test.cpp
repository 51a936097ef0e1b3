// SPDX-License-Identifier: Apache-2.0
// Reply packets beyond a reply packet's bounds, through the real unzip and arj: refused from the
// listing before anything is written, hidden members never extracted, and an adapter ended by a
// signal in the middle of an unpack leaves neither a process nor its private directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "compat/unpack_limits.h"
#include "tests/compat/compat_test_util.h"
#include "tests/support/wait.h"

namespace {

using compat_test::ADAPTER_DIR;
using compat_test::run_in;
using compat_test::TempDir;
using compat_test::write_file;

// Python builds the zip at run time (large members are never committed); z is the archive.
bool make_zip(const std::string& path, const std::string& body) {
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" +
        body + "\nz.close()\n";
    return run_in("/", {"python3", "-c", script, path}).code == 0;
}

TEST(UnpackBounds, ZipListingDecidesBeforeAnythingIsWritten) {
    if (!compat_test::have_tool("unzip") || !compat_test::have_tool("python3"))
        GTEST_SKIP() << "unzip or python3 is not installed";
    struct Case {
        const char* what;
        const char* body;
        int code;
        std::map<std::string, std::string> extracted;
    };
    const Case cases[] = {
        {"a normal reply packet",
         "z.writestr('R.MSG', ' ' * 4096); z.writestr('TODOOR.EXT', 'AREA 1 a')",
         0,
         {{"R.MSG", std::string(4096, ' ')}, {"TODOOR.EXT", "AREA 1 a"}}},
        {"a hidden member beside the message file",
         "z.writestr('.junk', '\\0' * 100000); z.writestr('d/.x', 'x'); z.writestr('R.MSG', 'ok')",
         0,
         {{"R.MSG", "ok"}}},
        {"only hidden members", "z.writestr('.junk', 'x')", 11, {}},
        {"too many members",
         "[z.writestr('m%d.msg' % i, '') for i in range(compat_limit_members + 1)]",
         compat::ARCHIVE_TOO_LARGE,
         {}},
        {"one member too large",
         "z.writestr('R.MSG', b'\\0' * (compat_limit_member + 1))",
         compat::ARCHIVE_TOO_LARGE,
         {}},
        {"members too large together",
         "[z.writestr('m%d.msg' % i, b'\\0' * (compat_limit_member // 2 + 1)) for i in range(4)]",
         compat::ARCHIVE_TOO_LARGE,
         {}},
        {"packed too tightly for text",
         "z.writestr('R.MSG', b'\\0' * (4 << 20))",
         compat::ARCHIVE_TOO_LARGE,
         {}},
    };
    const std::string limits =
        "compat_limit_members = " + std::to_string(compat::MAX_MEMBERS) +
        "\ncompat_limit_member = " + std::to_string(compat::MAX_MEMBER_BYTES) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::string work = tmp.sub("work");
        ASSERT_TRUE(make_zip(tmp.path() + "/R.REP", limits + c.body));
        auto r = run_in(work, {ADAPTER_DIR + "/pkunzip", "-o", tmp.path() + "/R.REP", "*.*"});
        EXPECT_EQ(r.code, c.code) << r.output;
        // Nothing else in the directory: no member, no private directory left.
        EXPECT_EQ(compat_test::list_dir(work), c.extracted) << r.output;
        if (c.code == compat::ARCHIVE_TOO_LARGE) {
            EXPECT_NE(r.output.find("refused"), std::string::npos) << r.output;
        }
    }
}

// arj's listing is checked the same way; only the members asked for come out.
TEST(UnpackBounds, ArjListingDecidesBeforeAnythingIsWritten) {
    if (!compat_test::have_tool("arj")) GTEST_SKIP() << "arj is not installed";
    TempDir tmp;
    std::string src = tmp.sub("src");
    write_file(src + "/R.MSG", "reply");
    write_file(src + "/OTHER.TXT", "other");
    ASSERT_EQ(run_in(src, {"/usr/bin/arj", "a", "-y", "R.ARJ", "R.MSG", "OTHER.TXT"}).code, 0);
    std::string some = tmp.sub("some");
    auto r = run_in(some, {ADAPTER_DIR + "/arj", "e", "-y", src + "/R.ARJ", "r.msg"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(compat_test::list_dir(some),
              (std::map<std::string, std::string>{{"R.MSG", "reply"}}));

    std::string many = tmp.sub("many");
    for (long i = 0; i <= compat::MAX_MEMBERS; ++i)
        write_file(many + "/m" + std::to_string(i) + ".msg", "");
    ASSERT_EQ(run_in(many, {"/usr/bin/arj", "a", "-y", "M.ARJ", "*.msg"}).code, 0);
    std::string out = tmp.sub("out");
    r = run_in(out, {ADAPTER_DIR + "/arj", "e", "-y", many + "/M.ARJ", "*.*"});
    EXPECT_EQ(r.code, compat::ARCHIVE_TOO_LARGE) << r.output;
    EXPECT_TRUE(compat_test::list_dir(out).empty());
}

// The real unzip behind a stand-in that first unpacks for real and then hangs, as a long unpack
// of a large member does; the test ends the adapter's process group as the door does.
TEST(UnpackBounds, AdapterEndedMidUnpackLeavesNothingBehind) {
    if (!compat_test::have_tool("unzip") || !compat_test::have_tool("python3"))
        GTEST_SKIP() << "unzip or python3 is not installed";
    TempDir tmp;
    std::string bin = tmp.sub("bin");
    std::string work = tmp.sub("work");
    ASSERT_EQ(mkfifo((tmp.path() + "/never").c_str(), 0600), 0);
    write_file(bin + "/unzip",
               "#!/bin/sh\n"
               "case \"$1\" in -Z) exec /usr/bin/unzip \"$@\";; esac\n"
               "/usr/bin/unzip \"$@\"\n"
               "echo $$ > " +
                   tmp.path() +
                   "/unpacking\n"
                   "exec cat " +
                   tmp.path() + "/never\n");
    chmod((bin + "/unzip").c_str(), 0755);
    ASSERT_TRUE(
        make_zip(tmp.path() + "/R.REP", "z.writestr('R.MSG', __import__('os').urandom(8 << 20))"));

    pid_t adapter = fork();
    if (adapter == 0) {
        setpgid(0, 0);  // a group of its own, as the door starts it
        if (chdir(work.c_str()) != 0) _exit(126);
        setenv("PATH", (ADAPTER_DIR + ":" + bin + ":/usr/bin:/bin").c_str(), 1);
        execl((ADAPTER_DIR + "/pkunzip").c_str(), "pkunzip", "-o", (tmp.path() + "/R.REP").c_str(),
              "*.*", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(adapter, 0);
    setpgid(adapter, adapter);
    // The stand-in writes its pid once the member is out.
    std::string pid_text;
    ASSERT_TRUE(test_support::waited_for("the unpack to get under way", [&] {
        pid_text = compat_test::read_file(tmp.path() + "/unpacking");
        return !pid_text.empty();
    }));
    bool private_dir_seen = false;
    for (const auto& [name, kind] : compat_test::list_dir(work))
        private_dir_seen |= name.rfind(".pkunzip-", 0) == 0 && kind == "<dir>";
    EXPECT_TRUE(private_dir_seen);

    kill(-adapter, SIGTERM);
    EXPECT_EQ(compat_test::wait_bounded(adapter, 60000), 128 + SIGTERM);
    // The stand-in (and the cat it became) went with the group, and the directory with the
    // adapter.
    const std::string tool = std::to_string(std::stoi(pid_text));
    EXPECT_TRUE(test_support::waited_for("the stand-in unzip (" + tool + ") to end",
                                         [&] { return test_support::process_ended(tool); }));
    EXPECT_TRUE(compat_test::list_dir(work).empty());
}

}  // namespace
