// SPDX-License-Identifier: Apache-2.0
// DOS file services on Linux: path resolution with drive mapping and case-insensitive names,
// the current drive and directory, binary files and find-first/find-next.
#include "platform/dos_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace dos {

namespace {

constexpr int DRIVES = 26;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

constexpr char DRIVE_VAR[] = "CORVIDEX_DRIVE_";
constexpr std::size_t DRIVE_VAR_LEN = sizeof DRIVE_VAR - 1;

// Each drive's mapping as last seen: the variable's value and its canonical root. realpath
// walks every component of the value, and the drive of a path asks for every drive's root, so a
// root is taken anew only when its value changes. One that could not be found (not made yet) is
// tried again on every look; one removed later stays, and nothing under it resolves. Per
// thread, so no lock is needed.
struct DriveMap {
    std::string value[DRIVES];
    std::string root[DRIVES];
    bool any = false;  // some drive has a root
};
thread_local DriveMap drive_map;

// Brings the drive map up to date with the environment, in one pass over it instead of a
// getenv per drive. Every public entry point does this first; the helpers below only read it.
void refresh_drive_map() {
    const char* values[DRIVES] = {};
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* s = *e;
        if (s[0] != 'C' || std::strncmp(s, DRIVE_VAR, DRIVE_VAR_LEN) != 0) continue;
        const char letter = s[DRIVE_VAR_LEN];
        if (letter < 'A' || letter > 'Z' || s[DRIVE_VAR_LEN + 1] != '=') continue;
        const char*& value = values[letter - 'A'];
        if (value == nullptr) value = s + DRIVE_VAR_LEN + 2;  // the first, as getenv takes it
    }
    drive_map.any = false;
    for (int d = 0; d < DRIVES; ++d) {
        std::string& root = drive_map.root[d];
        const char* value = values[d];
        if (value == nullptr || *value == '\0') {
            root.clear();
            drive_map.value[d].clear();
            continue;
        }
        if (root.empty() || drive_map.value[d] != value) {
            drive_map.value[d] = value;
            char buf[PATH_MAX];
            if (realpath(value, buf) != nullptr)
                root = buf;
            else
                root.clear();
        }
        if (!root.empty()) drive_map.any = true;
    }
}

// The canonical Linux root of a drive, or empty when the drive is unmapped or its root was not
// found, as of the last refresh_drive_map.
const std::string& drive_root(int drive) {
    static const std::string none;
    if (drive < 0 || drive >= DRIVES) return none;
    return drive_map.root[drive];
}

std::string process_cwd() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return "/";
    return buf;
}

// The process's working directory, asked for once per operation and only when needed.
class Cwd {
  public:
    const std::string& get() {
        if (!known_) {
            path_ = process_cwd();
            known_ = true;
        }
        return path_;
    }

  private:
    std::string path_;
    bool known_ = false;
};

bool is_under(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The drive chosen last; it wins when several mapped roots hold the current directory.
int preferred_drive = -1;
// Each drive's current directory (Linux form), kept while another drive is current.
std::string drive_dirs[DRIVES];

// The drive whose root holds `path`: the preferred drive if it does, else the longest root.
int drive_of(const std::string& path) {
    if (!drive_map.any) return -1;
    if (preferred_drive >= 0 && is_under(path, drive_root(preferred_drive))) return preferred_drive;
    int best = -1;
    std::size_t best_len = 0;
    for (int d = 0; d < DRIVES; ++d) {
        const std::string& root = drive_root(d);
        if (!root.empty() && is_under(path, root) && (best < 0 || root.size() > best_len)) {
            best = d;
            best_len = root.size();
        }
    }
    return best;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The current directory of a drive in Linux form: the process's own when the drive is current.
std::string drive_current_dir(int drive, const std::string& root, Cwd& cwd) {
    if (drive_of(cwd.get()) == drive) return cwd.get();
    const std::string& kept = drive_dirs[drive];
    if (!kept.empty() && is_under(kept, root) && is_directory(kept)) return kept;
    return root;
}

// The name of `want` as spelled in `dir`: the exact spelling first, else the first
// case-insensitive match in sorted order; empty when there is none.
std::string match_in_dir(const std::string& dir, std::string_view want) {
    struct stat st;
    std::string exact = join(dir, want);
    if (lstat(exact.c_str(), &st) == 0) return std::string(want);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return {};
    std::string best;
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (same_letters(name, want) && (best.empty() || name < best)) best = name;
    }
    closedir(d);
    return best;
}

// Splits a part of a name at its last dot: "BLT-0.X" -> "BLT-0", "X"; "BLT" -> "BLT", "".
void split_ext(std::string_view s, std::string_view& name, std::string_view& ext) {
    std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) {
        name = s;
        ext = {};
    } else {
        name = s.substr(0, dot);
        ext = s.substr(dot + 1);
    }
}

// One part (name or extension): '*' matches any run, '?' one character or none at the end.
// Iterative, going back only to the last '*': a pattern of many stars must not take time
// exponential in its length.
bool part_match(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0;
    std::size_t star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && (p[pi] == '?' || lower(p[pi]) == lower(s[si]))) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // Only trailing '?' and '*' can stand for nothing.
    return p.find_first_not_of("?*", pi) == std::string_view::npos;
}

long write_fault_countdown = -1;  // -1: not yet read from the environment; 0: off

bool take_write_fault() {
    if (write_fault_countdown < 0) {
        const char* env = std::getenv("CORVIDEX_FAIL_WRITE");
        write_fault_countdown = env ? std::max(0L, std::strtol(env, nullptr, 10)) : 0;
    }
    if (write_fault_countdown == 0) return false;
    return --write_fault_countdown == 0;
}

}  // namespace

namespace {

bool is_drive_path(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// The usual name, every component spelt as on disk: one lstat of the whole path stands for the
// walk below (a path that exists has every directory on its way there, spelt so), and for a
// new name one lstat of its directory. Nothing when the walk is needed: a ".." (it stops at the
// floor), or a directory on the way in another case or missing.
std::optional<std::string> direct_path(const std::string& base, std::string_view rest,
                                       bool for_create) {
    std::string path = base;
    std::size_t parent_size = std::string::npos;  // the length of `path` before the last component
    std::string_view last;
    int parts = 0;
    for (std::size_t i = 0; i <= rest.size();) {
        std::size_t j = i;
        while (j < rest.size() && !is_separator(rest[j])) ++j;
        const std::string_view comp = rest.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") return std::nullopt;
        parent_size = path.size();
        last = comp;
        if (path.empty() || path.back() != '/') path += '/';
        path += comp;
        ++parts;
    }
    struct stat st;
    if (parts == 0 || lstat(path.c_str(), &st) == 0) return path;
    // The directory is the one the walk would reach; the last name is looked for as it would.
    path.resize(parent_size);
    if (parts > 1 && lstat(path.c_str(), &st) != 0) return std::nullopt;
    std::string found = match_in_dir(path, last);
    if (found.empty()) {
        if (!for_create || !is_directory(path)) return std::string();
        found = std::string(last);  // a new file keeps the spelling given
    }
    return join(path, found);
}

std::string resolve_in(std::string_view dos_path, bool for_create, Cwd& cwd) {
    // The system calls would see the path cut at a zero byte, not the one resolved here: a
    // "..\0x" component would pass as a name and then climb out of the drive.
    if (dos_path.find('\0') != std::string_view::npos) return {};
    std::string_view rest = dos_path;
    std::string base;
    std::string floor = "/";  // ".." never climbs above a drive's root

    if (is_drive_path(rest)) {
        int drive = lower(rest[0]) - 'a';
        const std::string& root = drive_root(drive);
        if (root.empty()) return {};
        rest.remove_prefix(2);
        floor = root;
        base =
            (!rest.empty() && is_separator(rest[0])) ? root : drive_current_dir(drive, root, cwd);
    } else if (!rest.empty() && rest[0] == '/') {
        base = "/";  // a Linux absolute path
    } else if (!rest.empty() && rest[0] == '\\') {
        int drive = drive_of(cwd.get());
        if (drive >= 0) floor = drive_root(drive);
        base = floor;  // the current drive's root, or the Linux root outside every drive
    } else {
        base = cwd.get();
        int drive = drive_of(base);
        if (drive >= 0) floor = drive_root(drive);
    }

    if (std::optional<std::string> direct = direct_path(base, rest, for_create)) return *direct;

    std::string path = base;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && !is_separator(rest[j])) ++j;
        std::string_view comp = rest.substr(i, j - i);
        bool last = true;
        for (std::size_t k = j; k < rest.size(); ++k)
            if (!is_separator(rest[k])) {
                last = false;
                break;
            }
        i = j + 1;
        if (comp.empty() || comp == ".") {
            if (last) break;
            continue;
        }
        if (comp == "..") {
            if (path != floor) {
                std::size_t slash = path.rfind('/');
                path.resize(slash == 0 ? 1 : slash);
            }
            if (last) break;
            continue;
        }
        std::string found = match_in_dir(path, comp);
        if (found.empty()) {
            if (!(last && for_create)) return {};
            if (!is_directory(path)) return {};
            found = std::string(comp);  // a new file keeps the spelling given
        }
        path = join(path, found);
        if (last) break;
    }
    return path;
}

}  // namespace

std::string resolve(std::string_view dos_path, bool for_create) {
    refresh_drive_map();
    Cwd cwd;
    return resolve_in(dos_path, for_create, cwd);
}

int set_drive(int drive) {
    refresh_drive_map();
    const std::string& root = drive_root(drive);
    if (root.empty()) return -1;
    Cwd cwd;
    int old = drive_of(cwd.get());
    if (old >= 0) drive_dirs[old] = cwd.get();
    std::string target = drive_current_dir(drive, root, cwd);
    if (chdir(target.c_str()) != 0) return -1;
    preferred_drive = drive;
    return 0;
}

int current_drive() {
    refresh_drive_map();
    return drive_of(process_cwd());
}

int set_current_dir(std::string_view path) {
    refresh_drive_map();
    Cwd cwd;
    std::string target = resolve_in(path, false, cwd);
    if (target.empty() || !is_directory(target)) return -1;
    // Without a mapped drive there is no drive's directory to keep, nor a getcwd to pay for it.
    if (drive_map.any) {
        int old = drive_of(cwd.get());
        if (old >= 0) drive_dirs[old] = cwd.get();
    }
    if (chdir(target.c_str()) != 0) return -1;
    if (is_drive_path(path)) preferred_drive = lower(path[0]) - 'a';
    if (drive_map.any) {
        std::string now = process_cwd();
        int drive = drive_of(now);
        if (drive >= 0) drive_dirs[drive] = now;
    }
    return 0;
}

std::string current_dir() {
    refresh_drive_map();
    std::string cwd = process_cwd();
    int drive = drive_of(cwd);
    if (drive < 0) return cwd;
    const std::string& root = drive_root(drive);
    std::string out;
    out += static_cast<char>('A' + drive);
    out += ":\\";
    std::string rel =
        root == "/" ? cwd.substr(1) : cwd.substr(std::min(cwd.size(), root.size() + 1));
    for (char& c : rel)
        if (c == '/') c = '\\';
    return out + rel;
}

bool file_exists(std::string_view dos_path) {
    std::string p = resolve(dos_path);
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dir_exists(std::string_view dos_path) {
    std::string p = resolve(dos_path);
    return !p.empty() && is_directory(p);
}

int remove_file(std::string_view dos_path) {
    std::string p = resolve(dos_path);
    struct stat st;
    if (p.empty() || lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return unlink(p.c_str()) == 0 ? 0 : -1;
}

int rename_file(std::string_view from, std::string_view to) {
    std::string src = resolve(from);
    std::string dst = resolve(to, true);
    if (src.empty() || dst.empty()) return -1;
    struct stat a, b;
    if (lstat(dst.c_str(), &b) == 0) {
        // DOS never replaces an existing file by a rename; only a change of letter case of the
        // same file goes through.
        if (lstat(src.c_str(), &a) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev) return -1;
        std::size_t cut = to.find_last_of("\\/:");
        std::string_view given = cut == std::string_view::npos ? to : to.substr(cut + 1);
        if (given.empty()) return -1;
        dst = join(dst.substr(0, dst.rfind('/')), given);
        return rename(src.c_str(), dst.c_str()) == 0 ? 0 : -1;
    }
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    return rename(src.c_str(), dst.c_str()) == 0 ? 0 : -1;  // a file system without NOREPLACE
}

int replace_file(std::string_view from, std::string_view to) {
    std::string src = resolve(from);
    std::string dst = resolve(to, true);
    if (src.empty() || dst.empty()) return -1;
    return rename_over(src, dst, true);
}

int rename_over(const std::string& src, const std::string& dst, bool regular_only) {
    struct stat a, b;
    if (lstat(src.c_str(), &a) != 0) return -1;
    if (!S_ISREG(a.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (lstat(dst.c_str(), &b) == 0) {
        // Never put a file in the place of a directory, nor of a link the caller did not follow.
        if (S_ISDIR(b.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (!S_ISREG(b.st_mode) && regular_only) {
            errno = S_ISLNK(b.st_mode) ? ELOOP : EINVAL;
            return -1;
        }
        if (S_ISREG(b.st_mode) && (a.st_mode & 07777) != (b.st_mode & 07777) &&
            chmod(src.c_str(), b.st_mode & 07777) != 0)
            return -1;
    }
    return rename(src.c_str(), dst.c_str()) == 0 ? 0 : -1;
}

ReplaceStep write_beside_and_rename(std::string& path, std::string_view bytes, int& err) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    const std::string temp = path + ".tmp";
    File file;
    errno = 0;
    if (!file.open(temp, OpenMode::create)) {
        err = errno;
        return ReplaceStep::create;
    }
    errno = 0;
    const long n = file.write(bytes.data(), bytes.size());
    err = errno;
    if (n != static_cast<long>(bytes.size()) || fsync(file.fd()) != 0) {
        if (err == 0) err = errno;
        file.close();
        std::remove(temp.c_str());
        return ReplaceStep::write;
    }
    file.close();
    errno = 0;
    if (rename_over(temp, path, false) != 0) {
        err = errno;
        std::remove(temp.c_str());
        return ReplaceStep::rename;
    }
    err = 0;
    return ReplaceStep::done;
}

int make_dir(std::string_view dos_path) {
    std::string p = resolve(dos_path, true);
    if (p.empty()) return -1;
    return mkdir(p.c_str(), 0777) == 0 ? 0 : -1;
}

std::vector<FindEntry> find_files(std::string_view pattern) {
    std::vector<FindEntry> out;
    std::size_t cut = pattern.find_last_of("\\/");
    std::string_view dir_part, name_part;
    if (cut != std::string_view::npos) {
        dir_part = pattern.substr(0, cut + 1);
        name_part = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        dir_part = pattern.substr(0, 2);
        name_part = pattern.substr(2);
    } else {
        name_part = pattern;
    }
    std::string dir = resolve(dir_part.empty() ? std::string_view(".") : dir_part);
    if (dir.empty() || name_part.empty()) return out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == ".." || !wildcard_match(name_part, name)) continue;
        struct stat st;
        if (lstat(join(dir, name).c_str(), &st) != 0) continue;
        FindEntry fe;
        fe.name = std::string(name);
        fe.is_link = S_ISLNK(st.st_mode);
        fe.is_dir = S_ISDIR(st.st_mode);
        fe.hidden = name[0] == '.';
        fe.size = static_cast<uint64_t>(st.st_size);
        fe.mtime = st.st_mtime;
        out.push_back(std::move(fe));
    }
    closedir(d);
    std::sort(out.begin(), out.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return out;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::string_view pn, pe, nn, ne;
    split_ext(pattern, pn, pe);
    split_ext(name, nn, ne);
    // "*.*" and "blt*.*": a star extension also matches a name without a dot.
    return part_match(pn, nn) && part_match(pe, ne);
}

void fail_nth_write(long n) {
    write_fault_countdown = n > 0 ? n : 0;
}

bool injected_write_fault() {
    return take_write_fault();
}

bool write_fault_armed() {
    return write_fault_countdown > 0;
}

// ---- File ----

File::~File() {
    close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::open(std::string_view dos_path, OpenMode mode) {
    close();
    std::string p = resolve(dos_path, mode == OpenMode::create);
    if (p.empty()) return false;
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::read_only:
            flags |= O_RDONLY;
            break;
        case OpenMode::read_write:
            flags |= O_RDWR;
            break;
        case OpenMode::create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    int fd = ::open(p.c_str(), flags, 0666);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long File::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    char* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

long read_fully(File& f, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const long r = f.read(p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

bool read_whole(File& f, std::string& out, std::size_t max) {
    out.clear();
    const int64_t size = f.length();
    if (size < 0) return false;
    const auto want =
        static_cast<std::size_t>(std::min(static_cast<uint64_t>(size), static_cast<uint64_t>(max)));
    if (want == 0) return true;
    if (!f.seek(0)) return false;
    out.assign(want, '\0');
    const long got = read_fully(f, out.data(), want);
    if (got < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(got));
    return true;
}

bool read_whole_file(std::string_view dos_path, std::string& out, std::size_t max) {
    out.clear();
    File f;
    return f.open(dos_path, OpenMode::read_only) && read_whole(f, out, max);
}

long File::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    if (take_write_fault()) {
        errno = ENOSPC;
        return -1;
    }
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::write(fd_, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

bool File::seek(int64_t offset) {
    return fd_ >= 0 && offset >= 0 && lseek(fd_, offset, SEEK_SET) == offset;
}

bool File::seek_end() {
    return fd_ >= 0 && lseek(fd_, 0, SEEK_END) >= 0;
}

int64_t File::tell() const {
    return fd_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1;
}

int64_t File::length() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool File::truncate(int64_t length) {
    return fd_ >= 0 && length >= 0 && ftruncate(fd_, length) == 0;
}

bool File::reserve(int64_t offset, int64_t length) {
    // ext2, ext3 and ext4 share the magic number; the first two refuse the call.
    constexpr long EXT_MAGIC = 0xEF53;
    struct statfs fs;
    if (fd_ < 0 || offset < 0 || length <= 0 || fstatfs(fd_, &fs) != 0 || fs.f_type != EXT_MAGIC)
        return false;
    return fallocate(fd_, FALLOC_FL_KEEP_SIZE, offset, length) == 0;
}

}  // namespace dos
