// SPDX-License-Identifier: Apache-2.0
#include "core/work_dir.h"

#include "platform/text.h"

std::string work_dir_from_env(const std::string& value) {
    std::string dir = upper(value);
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}
