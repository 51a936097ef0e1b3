// Commit after a delivered packet: e-mail deletion with read notices.
#pragma once

void commit_download(int user_number);
