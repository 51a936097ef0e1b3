// SPDX-License-Identifier: Apache-2.0
// Safe extraction of an untrusted archive: the tool unpacks into a fresh private directory, and
// only single-link regular files are moved from there into the current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace compat {

// A fresh directory (mode 0700, hidden name) inside the current directory, so that the files
// can be moved out of it by a rename. It is removed with whatever is left in it, never
// following a link, when the object goes.
class PrivateDir {
  public:
    PrivateDir() = default;
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    bool create(std::string_view prefix);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

struct AdoptResult {
    int moved = 0;    // now in the current directory
    int kept = 0;     // not moved: a file of that name exists and overwriting was not asked for
    int refused = 0;  // not a regular file with a single link, or an unusable name
    int failed = 0;   // the move itself failed
};

// Moves the regular files of `dir` into the current directory. A name is matched against the
// directory's files without regard to case, as DOS does, so an existing file of that name is
// the one replaced (only with `overwrite`). With `patterns`, only names matching one of these DOS
// wildcards are taken; the others stay behind. Every refusal is reported on stderr as `adapter`.
AdoptResult adopt_extracted(const std::string& dir, bool overwrite,
                            const std::vector<std::string>& patterns, std::string_view adapter);

}  // namespace compat
