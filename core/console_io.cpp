// Console I/O: placeholder until the core lands.
#include "core/console_io.h"

void send_text(int, const std::string&) {}
void send_ansi(const std::string&) {}
void clear_screen() {}
char get_key(const std::string&) { return 'Q'; }
void wait_any_key(const std::string&) {}
int check_abort_key(const std::string&) { return 0; }
const char* date_text() { return "01/01/00"; }
