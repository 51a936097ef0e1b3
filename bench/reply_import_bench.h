// Figure 2: the reply import against a plain loop of the same file operations.
#pragma once

#include "bench/bench_support.h"

namespace bench {
Figure reply_import_figure(int repetitions);
}
