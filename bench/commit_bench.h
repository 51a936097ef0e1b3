// Figure 7: the commit after a download against a plain loop of the same record changes.
#pragma once

#include "bench/bench_support.h"

namespace bench {
Figure commit_figure(int repetitions);
}
