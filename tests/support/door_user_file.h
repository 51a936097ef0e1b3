// SPDX-License-Identifier: Apache-2.0
// The records of a corvidex.usr file as the tests read them back: one record a caller, found
// by name.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/door_user_record.h"
#include "tests/support/test_support.h"

namespace test_support {

// Every whole record of the file at `path` whose name is `name`.
inline std::vector<DoorUser> door_users_named(const std::string& path, const std::string& name) {
    const std::string usr = read_file(path);
    std::vector<DoorUser> found;
    for (std::size_t at = 0; at + DOOR_USER_SIZE <= usr.size(); at += DOOR_USER_SIZE) {
        DoorUser r;
        std::copy_n(usr.begin() + static_cast<long>(at), DOOR_USER_SIZE, r.bytes.begin());
        if (r.name() == name) found.push_back(r);
    }
    return found;
}

}  // namespace test_support
