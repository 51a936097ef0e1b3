// SPDX-License-Identifier: Apache-2.0
// Exclusive creation of a new file: used where a new file's name must be one nobody else holds.
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos_fs.h"

namespace dos {

bool File::open_new(std::string_view dos_path) {
    close();
    const std::string path = resolve(dos_path, true);
    if (path.empty()) return false;
    // resolve() maps the name onto an existing file of any letter case, so O_EXCL also refuses
    // a name that differs only in case, as DOS would.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    fd_ = fd;
    return true;
}

bool File::create_native(const std::string& linux_path) {
    close();
    const int fd = ::open(linux_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    fd_ = fd;
    return true;
}

}  // namespace dos
