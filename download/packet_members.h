// SPDX-License-Identifier: Apache-2.0
// The members an archive holds, read from the archive itself (zip's central directory, arj's
// headers), so that a packet the archiver left short is never sent as if whole.
#pragma once

#include <string>
#include <vector>

enum class ArchiveListing {
    LISTED,   // `names` holds every member
    UNKNOWN,  // neither a zip nor an arj archive: the members cannot be told
    DAMAGED,  // a zip or arj archive cut short or garbled
};

// The member names of the archive at `dos_path` (each its last path component, as stored).
ArchiveListing list_archive_members(const std::string& dos_path, std::vector<std::string>& names);

// The names of `parts` that no member of `members` carries (compared without letter case).
std::vector<std::string> missing_members(const std::vector<std::string>& parts,
                                         const std::vector<std::string>& members);
