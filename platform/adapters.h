// SPDX-License-Identifier: Apache-2.0
// Where the door finds its DOS-command adapters (pkzip, pkunzip, arj, dsz) without the sysop
// setting PATH: beside its own installed program.
#pragma once

#include <string>

namespace adapters {

// The adapters' directory for a door program at `program_path`: PREFIX/lib/corvidex/compat for
// PREFIX/bin/corvidex64; empty when it holds no pkzip.
std::string directory_for(const std::string& program_path);
// The running program's own path (/proc/self/exe), empty when it cannot be read.
std::string own_program();
// `path` (a PATH value) with `dir` as its first entry and nowhere else.
std::string path_with_first(const std::string& path, const std::string& dir);
// Puts directory_for(own_program()) first on PATH for the door and its children, moving it there
// when PATH names it later; for a door run from the build tree, its compat directory when PATH
// names it. Returns the directory (empty: none found, PATH unchanged).
std::string put_first_on_path();
// The sysop's guide beside an installed program (PREFIX/share/doc/corvidex/docs/sysop.md), or
// empty.
std::string guide_for(const std::string& program_path);

}  // namespace adapters
