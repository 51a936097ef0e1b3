// Demo BBS writer: implementation pending.
#include "tools/mkbbs/demo_bbs.h"
