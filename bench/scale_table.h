// SPDX-License-Identifier: Apache-2.0
// The scale table: each operation at growing sizes against its baseline at the same size.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace bench {

// Every maker of rows, in the order the table prints them. A new benchmark's rows plug in here.
const std::vector<std::pair<std::string, ScaleRowMaker>>& scale_row_makers();

// Runs the makers (`only` names one group; empty for all) and prints the table. Returns whether
// every row ran and checked.
bool print_scale_table(int repetitions, const std::string& only);

}  // namespace bench
