// SPDX-License-Identifier: Apache-2.0
// The archiver adapters with the real zip, unzip and arj: "*.*" packs every file of the work
// directory, extraction restores it byte for byte, archive names are found without regard to
// case, and hostile archives write nothing but plain files into the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "tests/compat/compat_test_util.h"

namespace {

using compat_test::ADAPTER_DIR;
using compat_test::read_file;
using compat_test::run_in;
using compat_test::TempDir;
using compat_test::write_file;

// The files of a packet's work directory, with contents that differ and hold every byte value.
const char* const PACKET_FILES[] = {"messages.dat", "PERSONAL.NDX", "000.NDX", "control.dat",
                                    "door.id",      "hello",        "goodbye", "bbsnews",
                                    "blt-0.x",      "NEWFILES.DAT"};

std::string contents_of(int i) {
    std::string s;
    for (int k = 0; k < 300 + 37 * i; ++k) s += static_cast<char>((k * (i + 3)) & 0xFF);
    return s;
}

struct Archiver {
    const char* name;
    std::vector<std::string> pack;    // run in the packet directory; %A is the archive
    std::vector<std::string> unpack;  // run in an empty directory
    const char* real_tool;
};

const Archiver ARCHIVERS[] = {
    {"zip", {"pkzip", "-a", "%A", "*.*"}, {"pkunzip", "-o", "%A", "*.*"}, "zip"},
    {"arj", {"arj", "a", "%A", "*.*"}, {"arj", "e", "-y", "%A", "*.*"}, "arj"},
};

std::vector<std::string> with_archive(std::vector<std::string> words, const std::string& archive) {
    for (std::string& w : words)
        if (w == "%A") w = archive;
    return words;
}

bool tools_present(const Archiver& a) {
    return compat_test::have_tool(a.real_tool) && compat_test::have_tool("unzip");
}

// Member names as the real tool lists them.
std::set<std::string> members(const Archiver& a, const std::string& dir,
                              const std::string& archive) {
    std::set<std::string> names;
    if (std::string(a.name) == "zip") {
        std::istringstream in(run_in(dir, {"/usr/bin/unzip", "-Z1", archive}).output);
        for (std::string line; std::getline(in, line);) names.insert(line);
        return names;
    }
    // arj l: the names stand first on the lines between the two rulers.
    std::istringstream in(run_in(dir, {"/usr/bin/arj", "l", archive}).output);
    int rulers = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("------------", 0) == 0) {
            ++rulers;
        } else if (rulers == 1) {
            names.insert(line.substr(0, line.find(' ')));
        }
    }
    return names;
}

class Archivers : public ::testing::TestWithParam<Archiver> {};

TEST_P(Archivers, StarDotStarPacksEveryFileAndExtractionRestoresIt) {
    const Archiver& a = GetParam();
    if (!tools_present(a)) GTEST_SKIP() << a.real_tool << " is not installed";
    TempDir tmp;
    std::string work = tmp.sub("work");
    std::set<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        write_file(work + "/" + PACKET_FILES[i], contents_of(i));
        expected.insert(PACKET_FILES[i]);
    }
    // None of these is an ordinary file of the work directory.
    mkdir((work + "/sub").c_str(), 0755);
    write_file(work + "/sub/inner", "inner");
    write_file(work + "/.hidden", "hidden");
    ASSERT_EQ(symlink("hello", (work + "/link").c_str()), 0);

    auto packed = run_in(work, with_archive(a.pack, "MY_GREAT.QWK"));
    ASSERT_EQ(packed.code, 0) << packed.output;
    EXPECT_EQ(members(a, work, "MY_GREAT.QWK"), expected);
    // Packing again must not put the archive into itself.
    packed = run_in(work, with_archive(a.pack, "MY_GREAT.QWK"));
    ASSERT_EQ(packed.code, 0) << packed.output;
    EXPECT_EQ(members(a, work, "MY_GREAT.QWK"), expected);

    std::string out = tmp.sub("out");
    write_file(out + "/MY_GREAT.QWK", read_file(work + "/MY_GREAT.QWK"));
    auto unpacked = run_in(out, with_archive(a.unpack, "MY_GREAT.QWK"));
    ASSERT_EQ(unpacked.code, 0) << unpacked.output;
    auto got = compat_test::list_dir(out);
    got.erase("MY_GREAT.QWK");
    std::map<std::string, std::string> want;
    for (int i = 0; i < 10; ++i) want[PACKET_FILES[i]] = contents_of(i);
    EXPECT_EQ(got, want);
}

TEST_P(Archivers, ArchiveNameIsFoundWithoutRegardToCase) {
    const Archiver& a = GetParam();
    if (!tools_present(a)) GTEST_SKIP() << a.real_tool << " is not installed";
    struct Case {
        const char* on_disk;
        const char* asked;
    };
    static const Case CASES[] = {{"my_great.rep", "MY_GREAT.REP"},
                                 {"MY_GREAT.REP", "my_great.rep"}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.on_disk);
        TempDir tmp;
        std::string src = tmp.sub("src");
        write_file(src + "/MY_GREAT.MSG", "reply text");
        auto packed = run_in(src, with_archive(a.pack, c.on_disk));
        ASSERT_EQ(packed.code, 0) << packed.output;
        std::string out = tmp.sub("out");
        ASSERT_EQ(rename((src + "/" + c.on_disk).c_str(), (out + "/" + c.on_disk).c_str()), 0);
        auto unpacked = run_in(out, with_archive(a.unpack, c.asked));
        EXPECT_EQ(unpacked.code, 0) << unpacked.output;
        EXPECT_EQ(read_file(out + "/MY_GREAT.MSG"), "reply text");
    }
}

// A link already in the current directory under a member's name is replaced, never written
// through.
TEST_P(Archivers, ExtractionReplacesALinkInsteadOfFollowingIt) {
    const Archiver& a = GetParam();
    if (!tools_present(a)) GTEST_SKIP() << a.real_tool << " is not installed";
    TempDir tmp;
    std::string src = tmp.sub("src");
    write_file(src + "/hello", "from the archive");
    ASSERT_EQ(run_in(src, with_archive(a.pack, "R.REP")).code, 0);
    std::string outside = tmp.sub("outside");
    write_file(outside + "/victim", "untouched");
    std::string out = tmp.sub("out");
    ASSERT_EQ(symlink("../outside/victim", (out + "/hello").c_str()), 0);

    auto unpacked = run_in(out, with_archive(a.unpack, src + "/R.REP"));
    EXPECT_EQ(unpacked.code, 0) << unpacked.output;
    EXPECT_EQ(read_file(outside + "/victim"), "untouched");
    EXPECT_EQ(compat_test::list_dir(out),
              (std::map<std::string, std::string>{{"hello", "from the archive"}}));
}

INSTANTIATE_TEST_SUITE_P(Tools, Archivers, ::testing::ValuesIn(ARCHIVERS),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- pkzip command forms ----

TEST(Pkzip, AddCommandForms) {
    if (!compat_test::have_tool("zip")) GTEST_SKIP() << "zip is not installed";
    struct Case {
        std::vector<std::string> args;
        const char* archive;  // the file that must appear
        std::set<std::string> members;
    };
    const std::set<std::string> all = {"hello", "a.dat", "C.DAT", "x.ndx"};
    const Case cases[] = {
        {{"-a", "P.QWK", "*.*"}, "P.QWK", all},
        {{"P.QWK", "*.*"}, "P.QWK", all},        // no option: add
        {{"-a", "-ex", "P.QWK"}, "P.QWK", all},  // no pattern: every file
        {{"-a", "P.QWK", "*.dat", "hello"}, "P.QWK", {"a.dat", "C.DAT", "hello"}},  // any case
        {{"-a", "P.QWK", "*.DAT", "*.*"}, "P.QWK", all},                            // no duplicates
        {{"-a", "P", "*"}, "P.zip", {"hello"}},  // "*": no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        TempDir tmp;
        for (const std::string& f : all) write_file(tmp.path() + "/" + f, f);
        std::vector<std::string> argv = {ADAPTER_DIR + "/pkzip"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_in(tmp.path(), argv);
        ASSERT_EQ(r.code, 0) << r.output;
        std::istringstream in(run_in(tmp.path(), {"/usr/bin/unzip", "-Z1", c.archive}).output);
        std::set<std::string> got;
        for (std::string line; std::getline(in, line);) got.insert(line);
        EXPECT_EQ(got, c.members);
    }
}

TEST(Pkzip, RefusedCommandLines) {
    if (!compat_test::have_tool("zip")) GTEST_SKIP() << "zip is not installed";
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"-a"}, 16},                         // no archive
        {{"-q", "P.QWK", "*.*"}, 16},         // an option it does not know
        {{"-a", "P.QWK", "*.xyz"}, 12},       // nothing matches
        {{"-a", "NODIR\\P.QWK", "*.*"}, 16},  // the archive's directory is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir tmp;
        write_file(tmp.path() + "/hello", "x");
        std::vector<std::string> argv = {ADAPTER_DIR + "/pkzip"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_in(tmp.path(), argv);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find("pkzip: "), std::string::npos) << r.output;
        EXPECT_EQ(compat_test::list_dir(tmp.path()).size(), 1u);  // no archive left behind
    }
}

TEST(Arj, AddCommandForms) {
    if (!compat_test::have_tool("arj")) GTEST_SKIP() << "arj is not installed";
    struct Case {
        std::vector<std::string> args;
        const char* archive;
        std::set<std::string> members;
        std::set<std::string> left;  // what stays in the directory besides the archive and sub
    };
    const std::set<std::string> top = {"hello", "a.dat", "!odd", "-dash", "names.lst"};
    const std::set<std::string> no_dot = {"hello", "!odd", "-dash"};
    const Case cases[] = {
        {{"a", "T.ARJ", "sub/", "*.*"}, "T.ARJ", {"inner", "in.dat"}, top},  // a base directory
        {{"a", "T.ARJ", "!names.lst"}, "T.ARJ", {"a.dat"}, top},             // a list file
        {{"a", "-y", "T.ARJ", "*", "a.dat"}, "T.ARJ", {"hello", "!odd", "-dash", "a.dat"}, top},
        {{"a", "T"}, "T.arj", top, top},  // no file named: every file
        {{"m", "T.ARJ", "*"}, "T.ARJ", no_dot, {"a.dat", "names.lst"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir tmp;
        for (const std::string& f : top)
            write_file(tmp.path() + "/" + f, f == "names.lst" ? "a.dat\n" : f);
        std::string sub = tmp.sub("sub");
        write_file(sub + "/inner", "i");
        write_file(sub + "/in.dat", "d");
        std::vector<std::string> argv = {ADAPTER_DIR + "/arj"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_in(tmp.path(), argv);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(members(ARCHIVERS[1], tmp.path(), c.archive), c.members);
        auto left = compat_test::list_dir(tmp.path());
        left.erase(c.archive);
        left.erase("sub");
        std::set<std::string> left_names;
        for (const auto& [name, bytes] : left) left_names.insert(name);
        EXPECT_EQ(left_names, c.left);
    }
}

// ---- hostile reply packets ----

// Python builds the zip: z is the archive, link(name, target) adds a symbolic-link member.
bool make_zip(const std::string& path, const std::string& body) {
    const std::string script =
        "import sys, zipfile, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "def link(name, target):\n"
        "    i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
        "    z.writestr(i, target)\n" +
        body + "\nz.close()\n";
    return run_in("/", {"python3", "-c", script, path}).code == 0;
}

TEST(Pkunzip, HostileMembersAreRefused) {
    if (!compat_test::have_tool("unzip") || !compat_test::have_tool("python3"))
        GTEST_SKIP() << "unzip or python3 is not installed";
    struct Case {
        const char* what;
        const char* body;  // %O is the outside directory
        std::map<std::string, std::string> extracted;
        bool success;
    };
    const Case cases[] = {
        {"absolute path",
         "z.writestr('%O/abs', 'x'); z.writestr('ok.msg', 'ok')",
         {{"ok.msg", "ok"}},
         true},
        {"dot-dot",
         "z.writestr('../outside/up', 'x'); z.writestr('a/../../up2', 'x'); z.writestr('ok.msg', "
         "'ok')",
         {{"ok.msg", "ok"}},
         true},
        {"link",
         "link('victim', '../outside/victim'); z.writestr('ok.msg', 'ok')",
         {{"ok.msg", "ok"}},
         true},
        {"link then file of that name",
         "link('victim', '../outside/victim'); z.writestr('victim', 'x')",
         {},
         false},
        {"nothing safe",
         "z.writestr('/etc/x', 'x'); z.writestr('..\\\\up', 'x'); link('l', '/etc')",
         {},
         false},
        {"paths flattened",
         "z.writestr('dir/', ''); z.writestr('dir/ok.msg', 'ok'); z.writestr('-x[1]', 'w')",
         {{"ok.msg", "ok"}, {"-x[1]", "w"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::string outside = tmp.sub("outside");
        write_file(outside + "/victim", "untouched");
        std::string work = tmp.sub("work");
        std::string body = c.body;
        for (std::size_t at; (at = body.find("%O")) != std::string::npos;)
            body.replace(at, 2, outside);
        ASSERT_TRUE(make_zip(work + "/R.REP", body));

        auto r = run_in(work, {ADAPTER_DIR + "/pkunzip", "-o", "R.REP", "*.*"});
        auto got = compat_test::list_dir(work);
        got.erase("R.REP");
        // A duplicate name may come out of the regular member or not at all; never as a link.
        if (std::string(c.what) == "link then file of that name") {
            got.erase("victim");
            EXPECT_FALSE(compat_test::list_dir(work).count("victim") &&
                         compat_test::list_dir(work)["victim"].rfind("<link>", 0) == 0);
        } else {
            EXPECT_EQ(r.code == 0, c.success) << r.output;
            EXPECT_EQ(r.output.find("refused") != std::string::npos, c.extracted.size() < 2)
                << r.output;
        }
        EXPECT_EQ(got, c.extracted) << r.output;
        EXPECT_EQ(compat_test::list_dir(outside),
                  (std::map<std::string, std::string>{{"victim", "untouched"}}));
        EXPECT_EQ(compat_test::list_dir(tmp.path()).size(), 2u);  // nothing beside work and outside
    }
}

TEST(Pkunzip, ExistingFilesAreKeptWithoutOverwriteOption) {
    if (!compat_test::have_tool("zip")) GTEST_SKIP() << "zip is not installed";
    TempDir tmp;
    std::string src = tmp.sub("src");
    write_file(src + "/R.MSG", "new");
    ASSERT_EQ(run_in(src, {ADAPTER_DIR + "/pkzip", "-a", "R.REP"}).code, 0);
    std::string out = tmp.sub("out");
    write_file(out + "/r.msg", "old");  // the same file to DOS
    auto kept = run_in(out, {ADAPTER_DIR + "/pkunzip", src + "/R.REP"});
    EXPECT_EQ(kept.code, 0) << kept.output;
    EXPECT_EQ(read_file(out + "/r.msg"), "old");
    auto replaced = run_in(out, {ADAPTER_DIR + "/pkunzip", "-o", src + "/R.REP", "*.MSG"});
    EXPECT_EQ(replaced.code, 0) << replaced.output;
    EXPECT_EQ(compat_test::list_dir(out), (std::map<std::string, std::string>{{"r.msg", "new"}}));
}

TEST(Pkunzip, MissingOrDamagedArchiveFails) {
    if (!compat_test::have_tool("unzip")) GTEST_SKIP() << "unzip is not installed";
    TempDir tmp;
    write_file(tmp.path() + "/BAD.REP", "this is not a zip archive");
    EXPECT_EQ(run_in(tmp.path(), {ADAPTER_DIR + "/pkunzip", "-o", "NONE.REP", "*.*"}).code, 9);
    EXPECT_NE(run_in(tmp.path(), {ADAPTER_DIR + "/pkunzip", "-o", "BAD.REP", "*.*"}).code, 0);
    EXPECT_EQ(compat_test::list_dir(tmp.path()).size(), 1u);
}

// An arj archive whose second name is a hard link of the first: the real arj would restore the
// link; the adapter's extraction gives single plain files only.
TEST(Arj, ExtractionMakesNoHardLinks) {
    if (!compat_test::have_tool("arj")) GTEST_SKIP() << "arj is not installed";
    TempDir tmp;
    std::string src = tmp.sub("src");
    write_file(src + "/one.msg", "shared");
    ASSERT_EQ(link((src + "/one.msg").c_str(), (src + "/two.msg").c_str()), 0);
    ASSERT_EQ(run_in(src, {"/usr/bin/arj", "a", "L.ARJ", "one.msg", "two.msg"}).code, 0);
    std::string out = tmp.sub("out");
    auto r = run_in(out, {ADAPTER_DIR + "/arj", "e", "-y", src + "/L.ARJ", "*.*"});
    EXPECT_EQ(r.code, 0) << r.output;
    struct stat st;
    ASSERT_EQ(lstat((out + "/one.msg").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(read_file(out + "/one.msg"), "shared");
}

// Without the real tool on PATH each adapter says so, and the arj adapter does not find itself
// through another spelling of its own directory.
TEST(Adapters, MissingRealToolIsReported) {
    TempDir tmp;
    std::string alias = tmp.path() + "/alias";
    ASSERT_EQ(symlink(ADAPTER_DIR.c_str(), alias.c_str()), 0);
    write_file(tmp.path() + "/hello", "x");
    const std::vector<std::string> cases[] = {
        {"pkzip", "-a", "P.QWK", "*.*"},
        {"pkunzip", "-o", "hello", "*.*"},
        {"arj", "a", "P.ARJ", "*.*"},
        {"dsz", "port", "1", "speed", "19200", "sx", "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        write_file(tmp.path() + "/hello.zip", "");  // pkunzip must get as far as the tool
        std::vector<std::string> argv = c;
        argv[0] = alias + "/" + c[0];
        auto r = run_in(tmp.path(), argv, alias);
        EXPECT_EQ(r.code, 127) << r.output;
        EXPECT_NE(r.output.find("not found on PATH"), std::string::npos) << r.output;
    }
}

}  // namespace
