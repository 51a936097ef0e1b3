// SPDX-License-Identifier: Apache-2.0
// The demo BBS's network files in the host's formats.
#include "tools/mkbbs/demo_network.h"

#include <string>
#include <vector>

#include "host/le_bytes.h"
#include "platform/dos_fs.h"

namespace {

int write_file(const std::string& dos_path, const std::string& bytes) {
    dos::File f;
    if (!f.open(dos_path, dos::OpenMode::create)) return -1;
    return f.write(bytes.data(), bytes.size()) == static_cast<long>(bytes.size()) ? 0 : -1;
}

// One 68-byte node record: node number, phone, name; the routing fields stay zero.
std::string node_record(uint16_t node) {
    std::vector<uint8_t> r(68, 0);
    le::put16(r.data(), 0, node);
    le::put_text(r.data(), 2, 13, "555-555-" + std::to_string(1000 + node % 9000));
    le::put_text(r.data(), 15, 40, "Demo Node " + std::to_string(node));
    return std::string(r.begin(), r.end());
}

}  // namespace

int write_demo_network(const std::string& root) {
    std::string nodes;
    for (uint16_t n : demo::NET_NODES) nodes += node_record(n);
    int rc = write_file(root + "DATA\\BBSDATA.NET", nodes);

    std::string subscribers;
    for (uint16_t n : demo::NET1_SUBSCRIBERS) subscribers += std::to_string(n) + "\r\n";
    if (rc == 0) rc = write_file(root + "DATA\\N1.NET", subscribers);
    if (rc == 0) rc = write_file(root + "DATA\\N2.NET", "300\r\n77\r\n");
    if (rc == 0)
        rc = write_file(root + "DATA\\NNALL.NET", "2 " + std::to_string(demo::NET2_HOST) + "\r\n");
    if (rc == 0)
        rc = write_file(root + "DATA\\NN1.NET", "1 " + std::to_string(demo::NET1_HOST) + "\r\n");
    return rc;
}
