// SPDX-License-Identifier: Apache-2.0
// Fuzzes the rollback journal's reader and its recovery over arbitrary journal bytes behind a
// valid header: whatever a journal holds, recovery never writes outside the BBS, never loops,
// and either settles it whole (the journal emptied) or leaves it exactly as it was.
//
// Input: the bytes after the header (nonce 1), written to the scratch BBS's CORVIDEX.JNL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_bbs.h"
#include "host/host_files.h"
#include "host/journal.h"
#include "platform/dos_fs.h"

namespace {

std::string whole_file(const std::string& path) {
    std::string s;
    (void)dos::read_whole_file(path, s);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& root = fuzz::scratch_bbs();
    const HostContext& base = fuzz::scratch_context();
    HostContext ctx = base;
    ctx.journal_path = root + "/CORVIDEX.JNL";
    const std::string journal =
        journal::encode_header(1) + std::string(reinterpret_cast<const char*>(data), size);
    fuzz::put_file("CORVIDEX.JNL", reinterpret_cast<const uint8_t*>(journal.data()),
                   journal.size());
    const journal::Parsed parsed = journal::parse(journal);
    const HostResult r = recover_journal(ctx);
    const std::string after = whole_file(ctx.journal_path);
    if (r.ok() && !after.empty()) fuzz::fail("a journal settled but not emptied");
    if (!r.ok() && after != journal) fuzz::fail("a journal left changed by a failed recovery");
    if (parsed.state == journal::Parsed::DAMAGED && r.ok()) fuzz::fail("damage settled");
    // The files an input may have changed go back to the demo's, for the next input.
    for (const char* f : {"DATA/STATUS.DAT", "DATA/EMAIL.DAT", "DATA/P1.NET", "DATA/GENERAL.SUB",
                          "MSGS/GENERAL.DAT", "CORVIDEX.JNL"})
        fuzz::restore_file(f);
    return 0;
}
