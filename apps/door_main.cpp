// SPDX-License-Identifier: Apache-2.0
// Entry point of the door (either edition; the edition comes from CORVIDEX_EDITION).
#include <string_view>

#include "host/edition.h"
#include "session/startup.h"

// The version the door shows its callers is the release's.
static_assert(std::string_view(DOOR_VERSION) == CORVIDEX_VERSION);

int main(int argc, char** argv) {
    door_main(argc, argv);
}
