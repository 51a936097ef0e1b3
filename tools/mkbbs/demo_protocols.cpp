// SPDX-License-Identifier: Apache-2.0
// Writes the demo BBS's NEXTERN.DAT: lrzsz's ZMODEM and XMODEM-1K, which use the caller's line
// on their standard input and output as the door lends it to them.
#include "tools/mkbbs/demo_protocols.h"

#include <vector>

#include "host/le_bytes.h"
#include "host/nextern_dat.h"
#include "platform/dos_fs.h"

namespace {

struct DemoProtocol {
    const char* description;
    const char* receive;
    const char* send;
};

const DemoProtocol DEMO_PROTOCOLS[demo::EXTERNAL_PROTOCOL_COUNT] = {
    {demo::ZMODEM_DESCRIPTION, demo::ZMODEM_RECEIVE, demo::ZMODEM_SEND},
    {demo::XMODEM_1K_DESCRIPTION, demo::XMODEM_1K_RECEIVE, demo::XMODEM_1K_SEND},
};

}  // namespace

int write_demo_protocols(const std::string& root) {
    std::vector<uint8_t> file(nextern_dat::RECORD_SIZE * demo::EXTERNAL_PROTOCOL_COUNT, 0);
    for (int i = 0; i < demo::EXTERNAL_PROTOCOL_COUNT; ++i) {
        uint8_t* r = file.data() + nextern_dat::RECORD_SIZE * static_cast<std::size_t>(i);
        le::put_text(r, nextern_dat::DESCRIPTION, nextern_dat::FIELD_LEN,
                     DEMO_PROTOCOLS[i].description);
        le::put_text(r, nextern_dat::RECEIVE_COMMAND, nextern_dat::FIELD_LEN,
                     DEMO_PROTOCOLS[i].receive);
        le::put_text(r, nextern_dat::SEND_COMMAND, nextern_dat::FIELD_LEN, DEMO_PROTOCOLS[i].send);
    }
    dos::File f;
    if (!f.open(root + "DATA\\NEXTERN.DAT", dos::OpenMode::create)) return -1;
    return f.write(file.data(), file.size()) == static_cast<long>(file.size()) ? 0 : -1;
}
