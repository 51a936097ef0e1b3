// SPDX-License-Identifier: Apache-2.0
#include "core/packet_names.h"

std::string packet_base_name(const std::string& system_name) {
    // A dot would cut the BBS ID a reader names its reply packet after, and a slash or colon
    // would put the packet into another directory.
    static const std::string NOT_IN_FILE_NAMES = " ./\\:*?\"<>|+,;=[]";
    std::string base = system_name.substr(0, 8);
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20 || NOT_IN_FILE_NAMES.find(c) != std::string::npos)
            c = '_';
    return base;
}

std::string make_packet_name(const std::string& system_name) {
    return packet_base_name(system_name) + ".QWK";
}
