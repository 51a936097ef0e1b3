// Placeholders for subsystems still being built, so that the door links. Each goes when the real
// function lands.
#include <string>

#include "core/console_io.h"
#include "download/build_packet.h"
#include "download/commit.h"
#include "settings/door_user.h"
#include "settings/user_config_menu.h"
#include "upload/reply_import.h"

void build_packet(int, const std::string&, const std::string&, const std::string&) {
    send_text(1, "Not available yet.");
}
void commit_download(int) {}
void reply_import(int, const std::string&, const std::string&) { send_text(1, "Not available yet."); }
void user_config_menu(const std::string&) { send_text(1, "Not available yet."); }
void find_door_user(const std::string&) {}
