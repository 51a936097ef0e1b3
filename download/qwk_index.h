// SPDX-License-Identifier: Apache-2.0
// The QWK index files: one per conference with messages in the packet, plus PERSONAL.NDX; each
// 5-byte record points at a message header in MESSAGES.DAT by its MSBIN block number.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "download/qwk_layout.h"

// The Microsoft binary single of `value` as its 4 bytes (offset 0 to 3).
std::array<uint8_t, 4> to_msbin(float value);

// "PERSONAL.NDX" for conference -1, else "000.NDX" to "009.NDX", "010.NDX" and up.
std::string index_file_name(int conference);

// The 5-byte record of a message whose header starts at byte `header_offset` of MESSAGES.DAT.
std::array<uint8_t, qwk::INDEX_RECORD_SIZE> index_record(int conference, int64_t header_offset);

// The index entries of one packet build, kept in memory per conference so each file is written
// once, in one write, when the build is done. Entries keep the order in which they were added.
class QwkIndex {
  public:
    QwkIndex() = default;
    // Not copied: it keeps a pointer into its own files.
    QwkIndex(const QwkIndex&) = delete;
    QwkIndex& operator=(const QwkIndex&) = delete;

    // One entry in the file of `conference` (-1 for PERSONAL.NDX).
    void add_index_entry(int conference, int64_t header_offset);
    // A personal mail is listed in PERSONAL.NDX and in 000.NDX, the index of conference 0 that
    // mail belongs to: readers look a letter up in its own conference's index.
    void add_mail_entry(int64_t header_offset);
    int entry_count(int conference) const;
    bool empty() const { return files_.empty(); }
    void clear() {
        files_.clear();
        last_file_ = nullptr;
    }

    // Creates (replacing) the file of every conference that has entries, in `work_dir` (a DOS
    // directory ending in a separator, joined directly). Conferences without entries get no file.
    // Returns the number of files written, or -1 when one could not be created or written (the
    // others are still written).
    int write_files(const std::string& work_dir) const;

  private:
    std::map<int, std::vector<uint8_t>> files_;
    // The file of the last entry: a scan adds a sub's entries one after another.
    int last_conference_ = 0;
    std::vector<uint8_t>* last_file_ = nullptr;
};
