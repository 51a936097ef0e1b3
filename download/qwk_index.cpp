// SPDX-License-Identifier: Apache-2.0
// QWK index records and files: MSBIN block numbers, file names, one write per file.
#include "download/qwk_index.h"

#include <bit>
#include <cstdio>
#include <map>

#include "platform/dos_fs.h"
#include "platform/text.h"

std::array<uint8_t, 4> to_msbin(float value) {
    uint32_t ieee = std::bit_cast<uint32_t>(value);
    uint32_t mantissa = ieee & 0x007FFFFFu;
    uint32_t sign = ieee >> 31;
    uint32_t exponent = (ieee >> 23) & 0xFFu;
    // Zero has exponent 0 in both formats; the shift by 2 would turn it into a tiny number.
    uint32_t msbin = exponent == 0 && mantissa == 0
                         ? 0
                         : (((exponent + 2) & 0xFFu) << 24) | (sign << 23) | mantissa;
    return {static_cast<uint8_t>(msbin), static_cast<uint8_t>(msbin >> 8),
            static_cast<uint8_t>(msbin >> 16), static_cast<uint8_t>(msbin >> 24)};
}

std::string index_file_name(int conference) {
    if (conference == qwk::PERSONAL_CONFERENCE) return "PERSONAL.NDX";
    char name[16];
    std::snprintf(name, sizeof name, conference < 10 ? "00%d.NDX" : "0%d.NDX", conference);
    return name;
}

std::array<uint8_t, qwk::INDEX_RECORD_SIZE> index_record(int conference, int64_t header_offset) {
    auto block =
        to_msbin(static_cast<float>(header_offset / static_cast<int64_t>(qwk::BLOCK_SIZE) + 1));
    uint8_t c = conference == qwk::PERSONAL_CONFERENCE ? qwk::PERSONAL_CONFERENCE_BYTE
                                                       : static_cast<uint8_t>(conference);
    return {block[0], block[1], block[2], block[3], c};
}

void QwkIndex::add_index_entry(int conference, int64_t header_offset) {
    auto rec = index_record(conference, header_offset);
    if (!last_file_ || last_conference_ != conference) {
        last_file_ = &files_[conference];  // a map's elements stay where they are
        last_conference_ = conference;
    }
    last_file_->insert(last_file_->end(), rec.begin(), rec.end());
}

void QwkIndex::add_mail_entry(int64_t header_offset) {
    add_index_entry(qwk::PERSONAL_CONFERENCE, header_offset);
    add_index_entry(0, header_offset);
}

int QwkIndex::entry_count(int conference) const {
    auto it = files_.find(conference);
    return it == files_.end() ? 0 : static_cast<int>(it->second.size() / qwk::INDEX_RECORD_SIZE);
}

int QwkIndex::write_files(const std::string& work_dir) const {
    int written = 0;
    bool failed = false;
    // The work directory is resolved and listed once, not once per file: each name is then the
    // one a file of any letter case already has there, as DOS would overwrite it, or the new one.
    const std::string dir = dos::resolve(work_dir);
    std::map<std::string, std::string> present;
    if (!dir.empty())
        for (const dos::FindEntry& e : dos::find_files(work_dir + "*.*"))
            if (!e.is_dir) present.emplace(upper(e.name), e.name);
    for (const auto& [conference, bytes] : files_) {
        dos::File f;
        const std::string name = index_file_name(conference);
        bool opened = false;
        if (dir.empty()) {
            opened = f.open(work_dir + name, dos::OpenMode::create);
        } else {
            auto it = present.find(upper(name));
            opened = f.create_native(dir + "/" + (it == present.end() ? name : it->second));
        }
        if (!opened || f.write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
            failed = true;
            continue;
        }
        ++written;
    }
    return failed ? -1 : written;
}
