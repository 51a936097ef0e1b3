// The demo BBS's message base: placeholder until the message base lands.
#include "tools/mkbbs/demo_messages.h"

int write_demo_messages(const std::string&, const DemoOptions&) { return 0; }
