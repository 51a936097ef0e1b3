// SPDX-License-Identifier: Apache-2.0
// Shared test fixtures: a fresh temporary directory per test, the demo BBS made current with a
// door state loaded from it, and byte helpers to read files and prove trees unchanged.
//
//   TestBbs bbs;                    // demo BBS of this edition in a fresh temp dir, made current;
//   DoorState& door = bbs.state();  // CONFIG.DAT in door.host_config, door.start_dir set
//   bbs.load_user(demo::CALLER_USER);  // door.user_number, host_user, user, pending_user
//   auto before = snapshot_tree(bbs.root());
//   ...;
//   EXPECT_EQ(diff_trees(before, snapshot_tree(bbs.root())), "");
//
// Temporary directories are removed at the end of the test, unless the test failed and
// CORVIDEX_KEEP_TMP is set (their path is then printed).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/door_state.h"
#include "tools/mkbbs/demo_bbs.h"

namespace test_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // `rel` joined to the directory with '/'.
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

// Whole-file bytes; empty when the file is missing (use file_exists to tell apart).
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Overwrites bytes at `offset` of an existing file (the file grows when they reach past it).
bool patch_file(const std::string& path, uint64_t offset, const std::string& bytes);

// Every entry below `root`: relative path -> the file's bytes ("<dir>" for a directory,
// "<link>target" for a symbolic link).
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::string& root);
// "" when the two snapshots are equal, else one line per difference (added, removed, or the first
// differing byte offset of a changed file).
std::string diff_trees(const TreeSnapshot& before, const TreeSnapshot& after);
// diff_trees of two directories on disk.
std::string compare_trees(const std::string& a, const std::string& b);

// The demo BBS of this edition in a fresh temporary directory, made current, and a fresh door
// state loaded from it: the BBS's own, or the one given (such as the session's running door,
// for a test of the session's entries).
class TestBbs {
  public:
    explicit TestBbs(DemoOptions options = default_options());
    explicit TestBbs(DoorState& state, DemoOptions options = default_options());
    TestBbs(const TestBbs&) = delete;
    TestBbs& operator=(const TestBbs&) = delete;
    static DemoOptions default_options();

    bool ok() const { return ok_; }  // write_demo_bbs and CONFIG.DAT succeeded
    const std::string& root() const { return dir_.path(); }
    std::string file(const std::string& rel) const { return dir_.file(rel); }  // Linux path
    DoorState& state() { return *state_; }
    // Loads user n's USER.LST record into the state (user_number, host_user, user,
    // pending_user). Returns 0 or -1.
    int load_user(int n);
    // Rewrites chain.txt for another caller (lines 1, 14 and 20; the rest blank). Returns ok.
    bool write_chain(int user, int ansi, const std::string& speed) const;

  private:
    TempDir dir_;
    DoorState own_;
    DoorState* state_ = &own_;
    bool ok_ = false;
};

}  // namespace test_support
