// SPDX-License-Identifier: Apache-2.0
// Command templates, the program search and the word splitting of external program starts.
#include "settings/external_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/door_state.h"
#include "platform/dos_fs.h"

namespace {

struct ExpandCase {
    const char* templ;
    const char* want;
};

const ExpandCase kExpand[] = {
    {"pkzip -a %1 %2", "pkzip -a MYBBS.QWK *.*"},
    {"dsz port %2 speed %1 sx %3", "dsz port *.* speed MYBBS.QWK sx p3"},
    {"%%1", "1"},
    {"a%0b%6c%xd", "abcd"},
    {"ends in %", "ends in "},
    {"arj a %1 %2 %3", "arj a MYBBS.QWK *.* p3"},
    {"%4%5", "p4"},
    {"", ""},
};

TEST(ExpandTemplate, Placeholders) {
    for (const auto& c : kExpand) {
        std::string out = "garbage";
        expand_template(out, c.templ, "MYBBS.QWK", "*.*", "p3", "p4", "");
        EXPECT_EQ(out, c.want) << c.templ;
    }
}

TEST(ExpandTemplate, TransferCommandOfTheWorkedExample) {
    std::string out;
    expand_template(out, "dsz port %2 speed %1 sx %3", "19200", "2", "MYBBS.QWK", "0", "");
    EXPECT_EQ(out, "dsz port 2 speed 19200 sx MYBBS.QWK");
}

struct WordsCase {
    const char* command;
    std::vector<std::string> want;
};

TEST(CommandWords, SplittingRules) {
    const std::string long_word(120, 'x');
    const WordsCase cases[] = {
        {"pkzip -a MY.QWK *.*", {"pkzip", "-a", "MY.QWK", "*.*"}},
        {"arj a MY.QWK *.* ", {"arj", "a", "MY.QWK", "*.*"}},  // trailing blank: empty last word
        {"prog a  b c", {"prog", "a"}},                        // two blanks end the list
        {"prog", {"prog"}},
        {" prog x", {" prog", "x"}},  // the first character never separates
    };
    for (const auto& c : cases) EXPECT_EQ(command_words(c.command), c.want) << c.command;

    // Only the leading words whose tail fits in 126 characters reach the program.
    std::string cmd = "prog " + long_word + " abcdef";
    EXPECT_EQ(command_words(cmd), (std::vector<std::string>{"prog", long_word}));
    std::string fits = "prog " + long_word + " abcde";  // 120 + 1 + 5 = 126
    EXPECT_EQ(command_words(fits).size(), 3u);
}

class ProgramSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvidex-prog-XXXXXX";
        root_ = mkdtemp(tmpl);
        mkdir((root_ + "/bin").c_str(), 0755);
        mkdir((root_ + "/start").c_str(), 0755);
        write_exe(root_ + "/bin/PKZIP.EXE", "#!/bin/sh\nexit 3\n");
        write_exe(root_ + "/bin/tool", "#!/bin/sh\nexit 0\n");
        setenv("PATH", (root_ + "/bin:/usr/bin:/bin").c_str(), 1);
        dos::set_current_dir(root_ + "/start");
    }
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
    static void write_exe(const std::string& path, const char* body) {
        std::ofstream(path) << body;
        chmod(path.c_str(), 0755);
    }
    std::string root_;
};

TEST_F(ProgramSearch, FindsOnPathWithExtensionAndKeepsArguments) {
    std::string cmd = "pkzip -a MY.QWK *.*";
    find_program(cmd, "C:\\BBS");
    EXPECT_EQ(cmd, root_ + "/bin/PKZIP.EXE -a MY.QWK *.*");
    std::string bare = "tool";
    find_program(bare, "C:\\BBS");
    EXPECT_EQ(bare, root_ + "/bin/tool");
}

TEST_F(ProgramSearch, MissingProgramNamesTheStartDirectory) {
    std::string cmd = "nosuch x";
    find_program(cmd, "C:\\BBS\\");
    EXPECT_EQ(cmd, "C:\\BBS\\nosuch x");
    std::string cmd2 = "nosuch";
    find_program(cmd2, "C:\\BBS");
    EXPECT_EQ(cmd2, "C:\\BBS\\nosuch");
}

TEST_F(ProgramSearch, RunReturnsExitCodeOrMinusOne) {
    DoorState door;
    door.local_mode = 1;
    EXPECT_EQ(run_program(door, "pkzip -a x"), 3);
    EXPECT_EQ(run_program(door, "tool"), 0);
    EXPECT_EQ(run_program(door, "C:\\BBS\\nosuch"), -1);
}

TEST_F(ProgramSearch, OverlongCommandsAreRefusedNotCut) {
    DoorState door;
    door.local_mode = 1;
    write_exe(root_ + "/bin/mark", "#!/bin/sh\ntouch \"$0.ran\"\n");
    const std::string marker = root_ + "/bin/mark.ran";
    auto words = [](int n) {
        std::string c = "mark";
        for (int i = 0; i < n; ++i) c += " w";
        return c;
    };
    static const struct {
        int argument_words;
        std::size_t pad_to;  // 0: as it is; else one last word makes the line this long
        bool runs;
    } cases[] = {{28, 0, true},
                 {29, 0, false},
                 {1, COMMAND_LINE_MAX, true},
                 {1, COMMAND_LINE_MAX + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.argument_words) + " words, " + std::to_string(c.pad_to));
        std::remove(marker.c_str());
        std::string cmd = words(c.argument_words);
        if (c.pad_to) {
            cmd += " " + std::string(c.pad_to - cmd.size() - 1, 'x');
            ASSERT_EQ(cmd.size(), c.pad_to);
        }
        EXPECT_EQ(run_program(door, cmd), c.runs ? 0 : -1);
        EXPECT_EQ(access(marker.c_str(), F_OK) == 0, c.runs);
    }
    // An empty word ends the list first: the words after it do not count.
    std::remove(marker.c_str());
    EXPECT_EQ(run_program(door, "mark a  " + words(40)), 0);
}

}  // namespace
