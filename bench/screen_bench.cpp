// SPDX-License-Identifier: Apache-2.0
// Figure 5: main-menu redraws sent by the door in remote mode (send_text, the serial driver, the
// virtual UART and its line) to a socket pair, against writing the same bytes straight to a
// socket pair. The screen's bytes are those the real main menu sends for one redraw.
#include "bench/screen_bench.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/console_io.h"
#include "core/door_state.h"
#include "core/serial_port.h"
#include "platform/pc/machine.h"
#include "session/main_menu.h"
#include "session/running_door.h"
#include "tools/mkbbs/demo_bbs.h"

namespace bench {

namespace {

constexpr int REDRAWS = 200;
const std::string PROMPT = "(Select 1-6 or Q to Quit)>";

// Reads from `fd` until `total` bytes came or the line ended; with `answer`, sends it once the
// prompt has been seen and keeps what came before it in `seen`.
void caller_side(int fd, std::size_t total, std::string* seen, char answer) {
    std::string got;
    char buf[65536];
    bool answered = false;
    while (got.size() < total) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        if (seen || !answered)
            got.append(buf, static_cast<std::size_t>(n));
        else
            got.resize(got.size() + static_cast<std::size_t>(n));
        if (answer && !answered) {
            std::size_t at = got.find(PROMPT);
            if (at != std::string::npos) {
                if (seen) *seen = got.substr(0, at + PROMPT.size());
                ssize_t put = ::write(fd, &answer, 1);
                (void)put;
                answered = true;
                return;
            }
        }
    }
}

double send_through_door(int caller_fd, const std::string& screen) {
    std::thread caller([&] { caller_side(caller_fd, screen.size() * REDRAWS, nullptr, 0); });
    const double t0 = now_s();
    for (int r = 0; r < REDRAWS; ++r) send_text(screen);
    caller.join();
    return now_s() - t0;
}

double send_straight(const std::string& screen) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    std::thread caller([&] { caller_side(sv[1], screen.size() * REDRAWS, nullptr, 0); });
    const double t0 = now_s();
    for (int r = 0; r < REDRAWS; ++r) {
        std::size_t done = 0;
        while (done < screen.size()) {
            ssize_t n = ::write(sv[0], screen.data() + done, screen.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    caller.join();
    const double t = now_s() - t0;
    ::close(sv[0]);
    ::close(sv[1]);
    return t;
}

}  // namespace

Figure screen_figure(int repetitions) {
    // The goal is the line's pace: the door must put bytes out faster than a 115,200 bps line
    // (ten bits a byte) carries them, so that the line, not the door, sets the caller's pace.
    Figure fig{"5 remote screen output", "", ">= 11.5 KB/s line", false, ""};
    ScratchDir dir("screen");
    const std::string root = dir.path() + "/bbs";
    int sv[2];
    if (dir.path().empty() || write_demo_bbs(root, DemoOptions{}) != 0 ||
        !load_door(root, demo::CALLER_USER) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        fig.measured = "fixture failed";
        return fig;
    }
    pc::reset_machine();
    setenv("CORVIDEX_COM1", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    // The main menu is the session's: it shows the running door's state, on the caller's line.
    door = door_state();
    door.local_mode = 0;
    set_caller_terminal(CallerTerminal{true, Charset::cp437, door.ansi > 0});
    if (port_open(1) != 0) {
        fig.measured = "no port";
        return fig;
    }

    // One real redraw of the main menu, answered with Q.
    std::string screen;
    std::thread caller([&] { caller_side(sv[1], 1 << 20, &screen, 'Q'); });
    main_menu(demo::CALLER_USER, door.packet_name, door.start_dir, door.speed_text);
    caller.join();
    // What the menu sent after the prompt (the echo and the goodbye) is still on its way.
    char drain[4096];
    while (::recv(sv[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    if (screen.empty()) {
        fig.measured = "no screen";
        port_close();
        return fig;
    }

    std::vector<double> door_s, plain_s;
    for (int r = 0; r < repetitions; ++r) {
        door_s.push_back(send_through_door(sv[1], screen));
        plain_s.push_back(send_straight(screen));
    }
    port_close();
    pc::reset_machine();
    ::close(sv[1]);
    set_caller_terminal(CallerTerminal{});

    const double door_m = median(door_s), plain_m = median(plain_s);
    const double ratio = door_m / plain_m;
    const double bytes = static_cast<double>(screen.size()) * REDRAWS;
    constexpr double LINE_BYTES_PER_S = 115200.0 / 10;
    const double door_rate = bytes / door_m;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f MB/s", door_rate / 1e6);
    fig.measured = text;
    fig.met = door_rate >= LINE_BYTES_PER_S;
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "%d redraws of %zu bytes; door %.2f MB/s (%.0fx the line), straight %.2f MB/s "
                  "(%.2fx the door's time)",
                  REDRAWS, screen.size(), door_rate / 1e6, door_rate / LINE_BYTES_PER_S,
                  bytes / plain_m / 1e6, ratio);
    fig.detail = detail;
    return fig;
}

}  // namespace bench
