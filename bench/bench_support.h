// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the benchmark program: timing, medians, fixture directories, child programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DoorState;

namespace bench {

double now_s();  // monotonic, seconds
double median(std::vector<double> v);

// CORVIDEX_BENCH_SIDE: which side of a figure to time alone ("door", "plain", ...), so that a
// profile or a system-call count can be taken of each; empty for both.
std::string bench_side();

// The directory that holds the benchmark program (the build directory).
std::string build_dir();

// A fresh directory under /tmp, removed by the destructor.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Copies a directory tree (files and directories only); replaces `to`.
bool copy_tree(const std::string& from, const std::string& to);
// Syncs every file of a tree, so that a timed sync does not also write out the set-up's pages.
void sync_tree(const std::string& dir);
int64_t tree_bytes(const std::string& dir, const std::string& suffix = "");

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);

// Reads a file whole in 64 KiB reads, returns its size; the plain way to move bytes.
int64_t read_sequential(const std::string& path, std::vector<char>& buffer);
// Writes `bytes` bytes to a new file in 64 KiB writes.
bool write_sequential(const std::string& path, int64_t bytes, const std::vector<char>& buffer);

// The benchmarks' own door state: each figure hands it to the door's operations, as the
// session hands down the running door's.
DoorState& door_state();
// Loads CONFIG.DAT and user `user_number` of the BBS in `root` (an absolute path, the state's
// BBS directory; the process's current directory is left alone) into door_state(), as the
// door's start-up leaves them for a local caller with ANSI.
bool load_door(const std::string& root, int user_number);

// Runs `work` in a child process (forked, after giving freed memory back so that the child's
// peak is its own); its result (seconds, or below 0 for a failure) and the child's peak resident
// size (ru_maxrss, KiB) come back.
double run_in_child(const std::function<double()>& work, long& peak_kb);

// The door's own screen output is discarded and its keyboard never has a key.
void quiet_console();

struct Figure {
    std::string name;
    std::string measured;  // the ratio or size, as printed
    std::string goal;
    bool met = false;
    std::string detail;  // what else was measured
};

// One row of the scale table: an operation at one size, its baseline at the same size, and the
// peak memory of each (ru_maxrss of the child process that ran it; 0 when not taken).
struct ScaleRow {
    std::string group;  // "posts", "users", "fingerprints", "nodes", ...
    std::string size;   // the size of this row, as printed
    bool ok = false;    // the run and its check (the same work on both sides) succeeded
    double seconds = 0, baseline_seconds = 0;
    long peak_kb = 0, baseline_peak_kb = 0;
    std::string note;  // what the row does
};

// A maker of scale-table rows, given the repetitions.
using ScaleRowMaker = std::function<std::vector<ScaleRow>(int repetitions)>;

}  // namespace bench
