// Shared pieces of the benchmark program: timing, medians, fixture directories, child programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
int64_t tree_bytes(const std::string& dir, const std::string& suffix = "");

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);

// Reads a file whole in 64 KiB reads, returns its size; the plain way to move bytes.
int64_t read_sequential(const std::string& path, std::vector<char>& buffer);
// Writes `bytes` bytes to a new file in 64 KiB writes.
bool write_sequential(const std::string& path, int64_t bytes, const std::vector<char>& buffer);

// Loads CONFIG.DAT and user `user_number` of the BBS in `root` into the door state, made
// current, as the door's start-up leaves them for a local caller with ANSI.
bool load_door(const std::string& root, int user_number);

// The door's own screen output is discarded and its keyboard never has a key.
void quiet_console();

struct Figure {
    std::string name;
    std::string measured;  // the ratio or size, as printed
    std::string goal;
    bool met = false;
    std::string detail;  // what else was measured
};

}  // namespace bench
