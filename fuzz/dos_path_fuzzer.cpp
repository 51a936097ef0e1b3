// SPDX-License-Identifier: Apache-2.0
// Fuzzes the DOS path resolver and the wildcard matcher. A path given in DOS form (a drive, a
// backslash or a relative name) must never resolve outside the drive's root, however many ".."
// it holds; the matcher must agree with itself on names that hold no wildcard.
//
// Input: three texts separated by zero bytes: a wildcard pattern, a file name, a DOS path.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_bbs.h"
#include "platform/dos_fs.h"

namespace {

bool under(const std::string& path, const std::string& root) {
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The matcher's rules written the plain recursive way: slow on many stars, but obviously right,
// so the fast one is held to it on short patterns.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool part_reference(std::string_view p, std::string_view s) {
    while (!p.empty()) {
        const char c = p.front();
        if (c == '*') {
            p.remove_prefix(1);
            if (p.empty()) return true;
            for (std::size_t i = 0; i <= s.size(); ++i)
                if (part_reference(p, s.substr(i))) return true;
            return false;
        }
        if (s.empty()) return p.find_first_not_of("?*") == std::string_view::npos;
        if (c != '?' && lower(c) != lower(s.front())) return false;
        p.remove_prefix(1);
        s.remove_prefix(1);
    }
    return s.empty();
}

void split(std::string_view s, std::string_view& name, std::string_view& ext) {
    const std::size_t dot = s.rfind('.');
    name = dot == std::string_view::npos ? s : s.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
}

bool star_heavy(std::string_view p) {
    return std::count(p.begin(), p.end(), '*') > 3 || p.size() > 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string root = [] {
        const std::string& r = fuzz::scratch_bbs();
        setenv("CORVIDEX_DRIVE_C", r.c_str(), 1);
        return r;
    }();
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t a = in.find('\0');
    const std::size_t b = a == std::string_view::npos ? a : in.find('\0', a + 1);
    const std::string_view pattern = in.substr(0, a);
    const std::string_view name =
        a == std::string_view::npos ? std::string_view{} : in.substr(a + 1, b - a - 1);
    const std::string_view path =
        b == std::string_view::npos ? std::string_view{} : in.substr(b + 1);

    const bool m = dos::wildcard_match(pattern, name);
    if (!dos::wildcard_match("*.*", name)) fuzz::fail("*.* refused a name");
    if (!star_heavy(pattern) && name.size() <= 24) {
        std::string_view pn, pe, sn, se;
        split(pattern, pn, pe);
        split(name, sn, se);
        if (m != (part_reference(pn, sn) && part_reference(pe, se)))
            fuzz::fail("the matcher disagrees with the plain rules");
    }
    if (pattern.find_first_of("*?") == std::string_view::npos && !pattern.empty() &&
        pattern == name && !m)
        fuzz::fail("a name does not match itself");

    if (dos::set_current_dir("C:\\DATA") != 0) fuzz::fail("cannot enter C:\\DATA");
    if (path.empty() || path[0] == '/') return 0;  // Linux absolute paths are taken as given
    for (bool create : {false, true}) {
        const std::string linux_path = dos::resolve(path, create);
        if (!linux_path.empty() && !under(linux_path, root))
            fuzz::fail("a DOS path resolved outside its drive");
    }
    char cwd[4096];
    if (dos::set_current_dir(path) == 0 &&
        (getcwd(cwd, sizeof cwd) == nullptr || !under(cwd, root)))
        fuzz::fail("the current directory left the drive");
    for (const dos::FindEntry& e : dos::find_files(path))
        if (e.name.empty() || e.name == "." || e.name == "..")
            fuzz::fail("find_files gave a pseudo entry");
    return 0;
}
