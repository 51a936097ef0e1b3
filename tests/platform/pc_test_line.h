// SPDX-License-Identifier: Apache-2.0
// Test helpers for the virtual PC: a socket pair as a COM port's line (the door's end passed as
// fd:N, the caller's end kept by the test) and a bounded wait for something the device does.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/pc/cpu.h"

namespace pc_test {

// Waits until `done()` holds, at most `max_s` real seconds; wakes whenever the device signals.
template <class Pred>
bool wait_until(Pred done, double max_s = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_s);
    for (;;) {
        uint64_t seen = pc::event_count();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pc::wait_event(seen, 0.01);
    }
}

inline void set_line(int com, const std::string& setting) {
    setenv(("CORVIDEX_COM" + std::to_string(com)).c_str(), setting.c_str(), 1);
}

// The door's end is handed to the UART and is not closed here (the UART may close it itself).
struct SocketLine {
    int door_fd = -1;
    int caller_fd = -1;

    explicit SocketLine(int com) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            door_fd = sv[0];
            caller_fd = sv[1];
            set_line(com, "fd:" + std::to_string(door_fd));
        }
    }
    ~SocketLine() { hang_up(); }

    void send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(caller_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Up to `n` bytes, waiting at most `max_s` for them; stops early at end of file.
    std::string receive(std::size_t n, double max_s = 10.0) const {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_s);
        while (got.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{caller_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[65536];
            ssize_t r = recv(caller_fd, buf, std::min(sizeof buf, n - got.size()), 0);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }
    // True when the door's side has closed the line (end of file after any bytes).
    bool sees_end(double max_s = 10.0) const {
        for (;;) {
            std::string more = receive(65536, max_s);
            if (more.empty()) {
                pollfd p{caller_fd, POLLIN, 0};
                if (poll(&p, 1, 0) != 1) return false;
                char c;
                return recv(caller_fd, &c, 1, 0) == 0;
            }
        }
    }
    void hang_up() {
        if (caller_fd >= 0) close(caller_fd);
        caller_fd = -1;
    }
};

}  // namespace pc_test
