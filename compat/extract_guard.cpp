// SPDX-License-Identifier: Apache-2.0
// Private extraction directories and the move of checked files into the current directory.
#include "compat/extract_guard.h"

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/dos_fs.h"

namespace compat {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);  // unlink for files and links, rmdir for the emptied directories
    return 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The entries of the current directory by their lower-case names, read once, so that adopting
// many files stays linear: the exact spelling first, else the first match in sorted order.
class CurrentDir {
  public:
    std::string name_for(const std::string& name) {
        struct stat st;
        if (lstat(name.c_str(), &st) == 0) return name;
        if (!loaded_) load();
        auto it = by_lower_.find(lower(name));
        return it == by_lower_.end() ? name : it->second;
    }
    void added(const std::string& name) {
        if (!loaded_) return;
        std::string& best = by_lower_[lower(name)];
        if (best.empty() || best > name) best = name;
    }

  private:
    void load() {
        loaded_ = true;
        DIR* d = opendir(".");
        if (d == nullptr) return;
        while (const dirent* e = readdir(d)) added(e->d_name);
        closedir(d);
    }
    bool loaded_ = false;
    std::unordered_map<std::string, std::string> by_lower_;
};

const char* kind_of(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_nlink != 1) return "a hard link";
    return nullptr;
}

bool wanted(const std::vector<std::string>& patterns, const std::string& name) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        std::size_t cut = p.find_last_of("\\/:");
        return dos::wildcard_match(cut == std::string::npos ? p : p.substr(cut + 1), name);
    });
}

}  // namespace

PrivateDir::~PrivateDir() {
    if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool PrivateDir::create(std::string_view prefix) {
    std::string tmpl = "./." + std::string(prefix) + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return false;
    path_ = tmpl;
    return true;
}

AdoptResult adopt_extracted(const std::string& dir, bool overwrite,
                            const std::vector<std::string>& patterns, std::string_view adapter) {
    AdoptResult r;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    const int tag = static_cast<int>(adapter.size());
    CurrentDir here;
    for (const std::string& name : names) {
        std::string src = dir + "/" + name;
        struct stat st;
        if (lstat(src.c_str(), &st) != 0) continue;
        const char* why = kind_of(st);
        // A backslash is a DOS directory separator that the tool kept in the name.
        std::string target = name.substr(name.find_last_of('\\') + 1);
        if (why == nullptr && (target.empty() || target == "." || target == ".."))
            why = "an unusable name";
        // Hidden files would stay in the work directory out of everyone's sight.
        if (why == nullptr && target[0] == '.') why = "a hidden name";
        if (why != nullptr) {
            fprintf(stderr, "%.*s: refused %s: %s\n", tag, adapter.data(), name.c_str(), why);
            ++r.refused;
            continue;
        }
        if (!wanted(patterns, target)) continue;
        target = here.name_for(target);
        struct stat existing;
        if (lstat(target.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                fprintf(stderr, "%.*s: %s: a directory of that name is in the way\n", tag,
                        adapter.data(), target.c_str());
                ++r.failed;
                continue;
            }
            if (!overwrite) {
                fprintf(stderr, "%.*s: %s exists and was not overwritten\n", tag, adapter.data(),
                        target.c_str());
                ++r.kept;
                continue;
            }
        }
        // rename replaces an existing entry itself, also a link, and never writes through it.
        if (rename(src.c_str(), target.c_str()) != 0) {
            fprintf(stderr, "%.*s: cannot move %s into place: %s\n", tag, adapter.data(),
                    target.c_str(), strerror(errno));
            ++r.failed;
            continue;
        }
        here.added(target);
        ++r.moved;
    }
    return r;
}

}  // namespace compat
