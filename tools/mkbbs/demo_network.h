// SPDX-License-Identifier: Apache-2.0
// The demo BBS's network files: the node list, the subscribers and the host nodes of the demo's
// network sub types.
#pragma once

#include <cstdint>
#include <string>

namespace demo {
// BBSDATA.NET lists these nodes (the own node first).
inline constexpr uint16_t NET_NODES[] = {1, 77, 100, 200, 300};
inline constexpr int NET_NODE_COUNT = 5;
// N1.NET: subscribers of net_type 1 (the own node among them, as host lists have it).
inline constexpr uint16_t NET1_SUBSCRIBERS[] = {77, 1, 200};
// Net type 1 has no NNALL.NET line; NN1.NET names its host (after the own node).
inline constexpr uint16_t NET1_HOST = 100;
// NNALL.NET names the host of net_type 2.
inline constexpr uint16_t NET2_HOST = 300;
}  // namespace demo

// Writes BBSDATA.NET, N1.NET, N2.NET, NNALL.NET and NN1.NET into the data directory of the BBS
// in `root` (absolute, ending in '/'). Returns 0 or -1.
int write_demo_network(const std::string& root);
