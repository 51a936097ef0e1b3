// SPDX-License-Identifier: Apache-2.0
// The event log: whole lines appended with one write each under a lock on the file, so lines of
// several nodes never mix, and a logrotate that moves the file away is followed at the next line.
#include "platform/event_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace event_log {

namespace {

// A node that holds the lock for longer than this is stuck; the line is still written whole
// (O_APPEND with one write) rather than lost or waited for without end.
constexpr int LOCK_TRIES = 50;
constexpr long LOCK_TRY_NS = 10'000'000L;

std::string default_file;
bool configured_syslog = false;  // corvidex.cfg chose syslog alone
std::string session_prefix;
bool syslog_open = false;

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

void lock_briefly(int fd) {
    for (int i = 0; i < LOCK_TRIES; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        timespec ts{0, LOCK_TRY_NS};
        nanosleep(&ts, nullptr);
    }
}

void to_syslog(const std::string& text) {
    if (!syslog_open) {
        openlog("corvidex", LOG_PID, LOG_USER);
        syslog_open = true;
    }
    syslog(LOG_INFO, "%s", text.c_str());
}

void to_file(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0) return;
    lock_briefly(fd);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);  // also lets go of the lock
}

}  // namespace

std::string file_path() {
    const char* env = std::getenv("CORVIDEX_LOG");
    if (env != nullptr && *env != '\0') {
        if (std::strcmp(env, "none") == 0 || std::strcmp(env, "syslog") == 0) return {};
        return env;
    }
    if (configured_syslog) return {};
    return default_file;
}

void use_configured(const std::string& choice) {
    if (choice.empty()) return;
    configured_syslog = choice == "syslog";
    if (choice == "none" || configured_syslog) {
        default_file.clear();
        return;
    }
    use_default_file(choice);
}

void write(std::string_view text) {
    // A line end inside the text would start a line without time, node or user, and a caller's
    // subject may carry terminal escapes that would act on the sysop's screen when the log is read.
    std::string body(session_prefix);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        body.push_back(c == '\n' || c == '\r' || c == '\t' ? ' '
                       : (b < 0x20 || b == 0x7F)           ? '.'
                                                           : c);
    }

    const char* env = std::getenv("CORVIDEX_LOG");
    const bool env_set = env != nullptr && *env != '\0';
    if (env_is("CORVIDEX_LOG", "syslog") || env_is("CORVIDEX_SYSLOG", "yes") ||
        (!env_set && configured_syslog))
        to_syslog(body);
    const std::string path = file_path();
    if (path.empty()) return;

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    to_file(path, std::string(stamp) + body + "\n");
}

void use_default_file(const std::string& path) {
    default_file.clear();
    if (path.empty()) return;
    if (path.front() == '/') {
        default_file = path;
        return;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    default_file = std::string(cwd) + "/" + path;
}

void set_session(std::string_view node, int user_number, std::string_view user_name) {
    session_prefix = "[";
    session_prefix.append(node.data(), node.size());
    session_prefix += " pid " + std::to_string(getpid()) + "] ";
    if (user_number > 0) {
        session_prefix += "#" + std::to_string(user_number);
        if (!user_name.empty()) {
            session_prefix += " ";
            session_prefix.append(user_name.data(), user_name.size());
        }
        session_prefix += ": ";
    }
}

void failure(std::string_view what, std::string_view file, int error_number) {
    std::string line(what);
    if (!line.empty() && line.back() != '=') line += " ";
    line.append(file.data(), file.size());
    line += ": ";
    line += std::strerror(error_number);
    write(line);
}

}  // namespace event_log
