// SPDX-License-Identifier: Apache-2.0
// Reading an archive's member names from its own directory: zip's central directory (with the
// zip64 end record for very large archives) and arj's chain of headers.
#include "download/packet_members.h"

#include <cstdint>
#include <set>

#include "host/le_bytes.h"
#include "platform/dos_fs.h"
#include "platform/text.h"

namespace {

// zip: end of central directory, its zip64 locator and record, a central directory entry.
constexpr uint32_t ZIP_END = 0x06054b50;
constexpr uint32_t ZIP64_LOCATOR = 0x07064b50;
constexpr uint32_t ZIP64_END = 0x06064b50;
constexpr uint32_t ZIP_ENTRY = 0x02014b50;
constexpr std::size_t ZIP_END_SIZE = 22;
constexpr std::size_t ZIP_COMMENT_MAX = 0xFFFF;
// The fixed part of an entry; the name, the extra field and the comment follow it, with lengths
// held in the fixed part.
constexpr std::size_t ZIP_ENTRY_SIZE = 46;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
// Enough of the zip64 record to reach its last field read here, the 8-byte directory offset at 48.
constexpr std::size_t ZIP64_END_SIZE = 56;

// arj: every header starts with 0x60 0xEA and the basic header's size (0 ends the archive).
constexpr uint8_t ARJ_ID0 = 0x60, ARJ_ID1 = 0xEA;
constexpr std::size_t ARJ_BASIC_MAX = 2600;
constexpr std::size_t ARJ_FIXED = 30;  // the basic header's fixed fields
// Offsets within the basic header, so counted after the 4 bytes of id and size.
constexpr std::size_t ARJ_FIRST_SIZE = 0, ARJ_FILE_TYPE = 6, ARJ_PACKED_SIZE = 12;
constexpr uint8_t ARJ_BINARY = 0, ARJ_TEXT = 1;  // the file types that are files

// A negative offset, a failed seek and a short read all give false, so the listers can pass
// offsets computed from the archive's own fields and take false as damage.
bool read_at(dos::File& f, int64_t offset, void* buf, std::size_t n) {
    return offset >= 0 && f.seek(offset) && dos::read_fully(f, buf, n) == static_cast<long>(n);
}

// Cuts at either separator: "SUB/A.TXT" and "SUB\A.TXT" both give "A.TXT", and a name with neither
// comes back unchanged.
std::string last_component(std::string name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Works from the directory at the archive's end alone; the members' own headers and data are not
// read.
ArchiveListing list_zip(dos::File& f, int64_t length, std::vector<std::string>& names) {
    // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<int64_t>(length, ZIP_END_SIZE + ZIP_COMMENT_MAX));
    std::vector<uint8_t> tail(tail_size);
    // In a 100000-byte file the tail is 65557 bytes and starts at 34443; a file shorter than that
    // is read whole, from 0.
    const int64_t tail_at = length - static_cast<int64_t>(tail_size);
    if (!read_at(f, tail_at, tail.data(), tail.size())) return ArchiveListing::DAMAGED;
    std::size_t end = std::string::npos;
    // Searches backwards, so the signature nearest the end of the file wins.
    for (std::size_t i = tail_size - ZIP_END_SIZE + 1; i-- > 0;) {
        if (le::get32(tail.data(), i) == ZIP_END) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) return ArchiveListing::DAMAGED;
    uint64_t entries = le::get16(tail.data(), end + 10);
    uint64_t dir_size = le::get32(tail.data(), end + 12);
    uint64_t dir_at = le::get32(tail.data(), end + 16);
    // A field too small for its value holds all ones: 70000 entries do not fit 16 bits. One such
    // field is enough to take all three values from the zip64 record.
    if (entries == 0xFFFF || dir_size == 0xFFFFFFFF || dir_at == 0xFFFFFFFF) {
        // The locator stands directly before the end record. When there is no room for it the
        // offset is negative, which read_at refuses.
        const int64_t locator_at =
            tail_at + static_cast<int64_t>(end) - static_cast<int64_t>(ZIP64_LOCATOR_SIZE);
        uint8_t locator[ZIP64_LOCATOR_SIZE];
        uint8_t record[ZIP64_END_SIZE];
        if (!read_at(f, locator_at, locator, sizeof locator) ||
            le::get32(locator, 0) != ZIP64_LOCATOR)
            return ArchiveListing::DAMAGED;
        // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. Halves of 0x10 and 1 give 0x100000010.
        const uint64_t record_at = le::get32(locator, 8) | uint64_t{le::get32(locator, 12)} << 32;
        if (!read_at(f, static_cast<int64_t>(record_at), record, sizeof record) ||
            le::get32(record, 0) != ZIP64_END)
            return ArchiveListing::DAMAGED;
        const auto get64 = [&](std::size_t at) {
            return le::get32(record, at) | uint64_t{le::get32(record, at + 4)} << 32;
        };
        entries = get64(32);
        dir_size = get64(40);
        dir_at = get64(48);
    }
    if (dir_at + dir_size > static_cast<uint64_t>(length)) return ArchiveListing::DAMAGED;
    std::vector<uint8_t> dir(static_cast<std::size_t>(dir_size));
    if (!read_at(f, static_cast<int64_t>(dir_at), dir.data(), dir.size()))
        return ArchiveListing::DAMAGED;
    std::size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        if (at + ZIP_ENTRY_SIZE > dir.size() || le::get32(dir.data(), at) != ZIP_ENTRY)
            return ArchiveListing::DAMAGED;
        const std::size_t name_len = le::get16(dir.data(), at + 28);
        const std::size_t extra_len = le::get16(dir.data(), at + 30);
        const std::size_t comment_len = le::get16(dir.data(), at + 32);
        if (at + ZIP_ENTRY_SIZE + name_len > dir.size()) return ArchiveListing::DAMAGED;
        std::string name(reinterpret_cast<const char*>(dir.data()) + at + ZIP_ENTRY_SIZE, name_len);
        // A name ending in '/' is a directory entry, not a file, and is left out.
        if (!name.empty() && name.back() != '/') names.push_back(last_component(name));
        // An 8-byte name with no extra field or comment puts the next entry 54 bytes on.
        at += ZIP_ENTRY_SIZE + name_len + extra_len + comment_len;
    }
    return ArchiveListing::LISTED;
}

// Walks the headers from the start of the file, stepping over each member's packed data. Every
// full turn moves at least 40 bytes on, so the loop ends.
ArchiveListing list_arj(dos::File& f, int64_t length, std::vector<std::string>& names) {
    int64_t at = 0;
    bool main_header = true;
    while (true) {
        uint8_t head[4];
        if (!read_at(f, at, head, sizeof head) || head[0] != ARJ_ID0 || head[1] != ARJ_ID1)
            return ArchiveListing::DAMAGED;
        const std::size_t basic_size = le::get16(head, 2);
        // An empty header ends the archive, but only after the main header has been seen.
        if (basic_size == 0) return main_header ? ArchiveListing::DAMAGED : ArchiveListing::LISTED;
        if (basic_size < ARJ_FIXED || basic_size > ARJ_BASIC_MAX) return ArchiveListing::DAMAGED;
        std::vector<uint8_t> basic(basic_size);
        if (!read_at(f, at + 4, basic.data(), basic.size())) return ArchiveListing::DAMAGED;
        // A basic header of 40 bytes moves 48 on. The CRC is stepped over, not checked.
        at += 4 + static_cast<int64_t>(basic_size) + 4;  // the header, then its CRC
        // Extended headers, each with its CRC, up to an empty one.
        while (true) {
            uint8_t size[2];
            if (!read_at(f, at, size, sizeof size)) return ArchiveListing::DAMAGED;
            at += 2;
            const uint16_t extended = le::get16(size, 0);
            if (extended == 0) break;
            at += extended + 4;
        }
        // The name starts where the first part of the header ends. The lower bound keeps it behind
        // the fixed fields, the upper one leaves it at least one byte.
        const std::size_t first_size = basic[ARJ_FIRST_SIZE];
        if (first_size < ARJ_FIXED || first_size >= basic_size) return ArchiveListing::DAMAGED;
        // The main header describes the archive itself, so it adds no name and has no packed data
        // to skip.
        if (!main_header) {
            const uint8_t type = basic[ARJ_FILE_TYPE];
            std::size_t end = first_size;
            while (end < basic_size && basic[end] != 0) ++end;
            if (type == ARJ_BINARY || type == ARJ_TEXT)
                names.push_back(last_component(std::string(
                    reinterpret_cast<const char*>(basic.data()) + first_size, end - first_size)));
            // Done for every type, listed or not, or the next header would be looked for inside
            // the data.
            at += le::get32(basic.data(), ARJ_PACKED_SIZE);
        }
        // Ending exactly at the file's length passes here, but the next read then fails: an
        // archive cut off between members lacks its end header and counts as damaged.
        if (at > length) return ArchiveListing::DAMAGED;
        main_header = false;
    }
}

}  // namespace

// The first four bytes choose the reader, not the file's extension. A file that does not open or
// is under 4 bytes is DAMAGED too. After DAMAGED, `names` may hold the members read before the
// fault was met, so use it only with LISTED.
ArchiveListing list_archive_members(const std::string& dos_path, std::vector<std::string>& names) {
    names.clear();
    dos::File f;
    if (!f.open(dos_path, dos::OpenMode::read_only)) return ArchiveListing::DAMAGED;
    const int64_t length = f.length();
    uint8_t magic[4] = {};
    if (length < 4 || !read_at(f, 0, magic, sizeof magic)) return ArchiveListing::DAMAGED;
    if (magic[0] == ARJ_ID0 && magic[1] == ARJ_ID1) return list_arj(f, length, names);
    // A zip begins with a member (or, when empty, with its end record).
    const uint32_t first = le::get32(magic, 0);
    if (first == 0x04034b50 || first == ZIP_END) return list_zip(f, length, names);
    return ArchiveListing::UNKNOWN;
}

// The result keeps the order and spelling of `parts`, and a part given twice is reported twice.
// Members carry no path here, so parts must be bare file names to match.
std::vector<std::string> missing_members(const std::vector<std::string>& parts,
                                         const std::vector<std::string>& members) {
    std::set<std::string> held;
    for (const std::string& m : members) held.insert(upper(m));
    std::vector<std::string> missing;
    for (const std::string& p : parts)
        if (held.count(upper(p)) == 0) missing.push_back(p);
    return missing;
}
