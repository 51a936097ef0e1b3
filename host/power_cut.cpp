// SPDX-License-Identifier: Apache-2.0
// The power-cut layer: before-images of every page written since its file was last synced, so a
// cut can put back any choice of them.
#include "host/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/host_io.h"

namespace power_cut {
namespace {

constexpr int64_t PAGE = 4096;

class Layer final : public host_io::Layer {
  public:
    Layer(long cut_at, unsigned seed, std::string log)
        : cut_at_(cut_at), rng_(seed), log_(std::move(log)) {}

    void before_write(int fd, int64_t offset, std::size_t n) override {
        event('w');
        File& f = file_of(fd);
        if (f.fd < 0) return;
        if (offset < 0) offset = host_io::length(f.fd);
        if (n == 0) return;
        for (int64_t p = offset / PAGE; p <= (offset + static_cast<int64_t>(n) - 1) / PAGE; ++p)
            keep_image(f, p);
    }
    void before_truncate(int fd, int64_t length) override {
        event('t');
        File& f = file_of(fd);
        if (f.fd < 0) return;
        const int64_t now = host_io::length(f.fd);
        for (int64_t p = length / PAGE; p * PAGE < now; ++p) keep_image(f, p);
    }
    void after_sync(int fd) override {
        event('s');
        File& f = file_of(fd);
        if (f.fd < 0) return;
        f.dirty.clear();
        f.synced_length = host_io::length(f.fd);
    }
    void after_create(const std::string& path) override { made_.push_back(path); }
    void after_sync_dir(const std::string& dir) override {
        event('d');
        std::vector<std::string> left;
        for (const std::string& p : made_)
            if (host_io::dir_of(p) != dir && host_io::dir_of(p) != dir + "/") left.push_back(p);
        made_.swap(left);
    }
    int open_error(const std::string&) override { return 0; }

  private:
    struct File {
        int fd = -1;  // our own, for reading before-images and putting them back
        int64_t synced_length = 0;
        std::map<int64_t, std::string> dirty;  // page -> its bytes at the last sync
    };

    File& file_of(int fd) {
        struct stat st;
        static File none;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return none;
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        auto it = files_.find(key);
        if (it != files_.end()) return it->second;
        File f;
        f.fd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
        f.synced_length = st.st_size;
        return files_.emplace(key, std::move(f)).first->second;
    }

    void keep_image(File& f, int64_t page) {
        if (f.dirty.count(page)) return;
        std::string bytes(static_cast<std::size_t>(PAGE), '\0');
        const ssize_t got = host_io::pread_all(f.fd, bytes.data(), bytes.size(), page * PAGE);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        f.dirty.emplace(page, std::move(bytes));
    }

    void event(char kind) {
        ++events_;
        note(std::string(1, kind));
        if (cut_at_ > 0 && events_ == cut_at_) cut();
    }

    void note(const std::string& s) {
        if (log_.empty()) return;
        const int fd = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        (void)!::write(fd, s.data(), s.size());
        ::close(fd);
    }

    // What the disk could hold after the cut: each page written since its file's last sync
    // kept or put back as it was, the length kept or put back, and each file made since its
    // directory's last sync kept or gone.
    void cut() {
        for (auto& [key, f] : files_) {
            if (f.fd < 0) continue;
            const int64_t now = host_io::length(f.fd);
            int64_t length = now;
            if (now != f.synced_length && rng_() % 2 == 0) length = f.synced_length;
            if (length != now) (void)::ftruncate(f.fd, length);
            for (const auto& [page, image] : f.dirty) {
                const int64_t at = page * PAGE;
                if (at >= length) continue;
                // A page past the end the file has now was cut off: a cut that did not reach
                // the disk brings it back whole, as it was last synced.
                if (at + PAGE <= now && rng_() % 2 == 0) continue;  // this page reached the disk
                std::string back = image;
                // Past the old end a page lost reads as zeros up to the length kept.
                back.resize(static_cast<std::size_t>(std::min(PAGE, length - at)), '\0');
                (void)::pwrite(f.fd, back.data(), back.size(), at);
            }
        }
        for (const std::string& p : made_)
            if (rng_() % 2 == 0) (void)::unlink(p.c_str());
        note("!");
        _exit(CUT_EXIT);
    }

    long cut_at_;
    long events_ = 0;
    std::mt19937 rng_;
    std::string log_;
    std::map<std::pair<dev_t, ino_t>, File> files_;
    std::vector<std::string> made_;
};

}  // namespace

void install_from_environment() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* setting = std::getenv("CORVIDEX_POWER_CUT");
    if (!setting || !*setting) return;
    char* end = nullptr;
    const long at = std::strtol(setting, &end, 10);
    const unsigned seed =
        (end && *end == ',') ? static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10)) : 1u;
    const char* log = std::getenv("CORVIDEX_POWER_CUT_LOG");
    static Layer layer(at, seed, log ? log : "");
    host_io::set_layer(&layer);
}

}  // namespace power_cut
