// Demo BBS writer: placeholder.
#include "tools/mkbbs/demo_bbs.h"

int write_demo_bbs(const std::string&, const DemoOptions&) { return -1; }
