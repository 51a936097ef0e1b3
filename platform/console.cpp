// SPDX-License-Identifier: Apache-2.0
// The local screen and keyboard on a Linux terminal (or pipes): CP437 shown as UTF-8, buffered
// output, a raw keyboard that is put back on every way out.
#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/event_log.h"
#include "platform/process.h"

namespace console {

namespace {

constexpr std::size_t FLUSH_AT = 8192;  // a full ANSI screen fits in one or two writes

struct Utf8 {
    char bytes[3];
    unsigned char len;
};

struct Utf8Table {
    Utf8 high[128];
    Utf8Table() {
        for (int i = 0; i < 128; ++i) {
            unsigned cp = CP437_HIGH[i];
            Utf8& u = high[i];
            if (cp < 0x800) {
                u.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
                u.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
                u.len = 2;
            } else {
                u.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
                u.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                u.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
                u.len = 3;
            }
        }
    }
};

const Utf8Table& utf8_table() {
    static const Utf8Table table;
    return table;
}

struct State {
    bool chosen = false;     // init() (or a test seam) has chosen the screen
    int out_fd = 1;          // -1: no screen
    bool out_owned = false;  // opened here (CORVIDEX_CONSOLE, /dev/tty)
    bool out_seam = false;   // set_output_fd: kept over later init() calls
    int in_fd = 0;           // -1: no keyboard
    bool in_seam = false;
    bool utf8 = false;
    std::string out;  // screen bytes not yet written
    std::string in;   // keys read ahead
    std::size_t in_pos = 0;
    bool in_eof = false;
    bool skip_lf = false;  // the last line ended in CR: a following LF belongs to it
    bool in_is_tty = false;
    bool raw_wanted = false;  // the keyboard is a terminal the door reads in raw mode
    bool suspended = false;
    bool hooks_installed = false;
};

State st;

// The signal handler reads only these.
struct termios saved_termios;
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t raw_fd = -1;

bool locale_is_utf8() {
    // Asked without leaving the process's locale changed: other code may rely on "C".
    const char* current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current ? current : "C";
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "") != nullptr) {
        const char* cs = nl_langinfo(CODESET);
        utf8 = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
    }
    setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

void set_raw(bool on) {
    if (raw_fd < 0) return;
    if (on) {
        struct termios t = saved_termios;
        // Keys one at a time, unseen, Enter as CR like a PC keyboard. Output processing and
        // signal keys stay: Ctrl-C still stops the door (and the handler puts the mode back).
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(raw_fd, TCSADRAIN, &t) == 0) raw_active = 1;
    } else if (raw_active) {
        tcsetattr(raw_fd, TCSADRAIN, &saved_termios);
        raw_active = 0;
    }
}

void on_fatal_signal(int sig) {
    if (raw_active && raw_fd >= 0) tcsetattr(raw_fd, TCSANOW, &saved_termios);
    raw_active = 0;
    // A program the door runs for the caller must not outlive it.
    process::end_children();
    // SA_RESETHAND and SA_NODEFER: the default action happens right here.
    raise(sig);
}

void at_exit() {
    flush();
    set_raw(false);
}

void install_hooks() {
    if (st.hooks_installed) return;
    st.hooks_installed = true;
    std::atexit(at_exit);
    door_clock::set_wait_hook(flush);
}

void install_signal_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // not ours
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        sigaction(sig, &sa, nullptr);
    }
}

// Takes the keyboard into raw mode when it is a terminal.
void setup_keyboard() {
    set_raw(false);
    raw_fd = -1;
    st.in_is_tty = st.in_fd >= 0 && isatty(st.in_fd);
    st.raw_wanted = false;
    if (!st.in_is_tty || tcgetattr(st.in_fd, &saved_termios) != 0) return;
    raw_fd = st.in_fd;
    st.raw_wanted = true;
    install_signal_handlers();
    set_raw(true);
}

// Whether `fd` is this process's controlling terminal (a terminal belongs to one session only).
bool is_controlling_terminal(int fd) {
    if (!isatty(fd)) return false;
    pid_t sid = tcgetsid(fd);
    return sid >= 0 && sid == getsid(0);
}

void close_screen() {
    if (st.out_owned && st.out_fd >= 0) close(st.out_fd);
    st.out_owned = false;
    st.out_fd = -1;
}

void ensure_init() {
    if (!st.chosen) init(false);
}

// Reads what the keyboard has (waiting at most `timeout_ms`, -1 for ever) into the key buffer.
// False at the end of input or when nothing came.
bool fill_keys(int timeout_ms) {
    if (st.in_fd < 0 || st.in_eof) return false;
    if (timeout_ms >= 0) {
        pollfd p{st.in_fd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, timeout_ms);
        while (r < 0 && errno == EINTR);
        if (r <= 0) return false;
    }
    if (st.in_pos >= st.in.size()) {
        st.in.clear();
        st.in_pos = 0;
    }
    char buf[256];
    ssize_t n;
    do n = read(st.in_fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        st.in_eof = true;
        return false;
    }
    st.in.append(buf, static_cast<std::size_t>(n));
    return true;
}

// The next key byte already read, or -1; a LF right after a line that ended in CR is dropped.
int take_buffered() {
    while (st.in_pos < st.in.size()) {
        unsigned char c = static_cast<unsigned char>(st.in[st.in_pos++]);
        bool skip = st.skip_lf && c == '\n';
        st.skip_lf = false;
        if (!skip) return c;
    }
    return -1;
}

bool has_buffered() {
    if (st.skip_lf && st.in_pos < st.in.size() && st.in[st.in_pos] == '\n') {
        ++st.in_pos;
        st.skip_lf = false;
    }
    return st.in_pos < st.in.size();
}

}  // namespace

void init(bool stdout_is_line) {
    install_hooks();
    flush();
    st.utf8 = locale_is_utf8();
    if (!st.out_seam) {
        close_screen();
        const char* chosen = std::getenv("CORVIDEX_CONSOLE");
        if (chosen != nullptr && *chosen != '\0') {
            // A file named here collects the screens of every run (appended, made when missing);
            // one that cannot be opened is said in the log rather than ignored.
            if (std::strcmp(chosen, "none") != 0) {
                st.out_fd =
                    open(chosen, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_APPEND | O_CREAT, 0640);
                if (st.out_fd < 0)
                    event_log::failure("cannot open the local screen CORVIDEX_CONSOLE=", chosen,
                                       errno);
            }
            st.out_owned = st.out_fd >= 0;
        } else if (stdout_is_line) {
            // A controlling terminal that is the caller's line itself is no local screen.
            if (!is_controlling_terminal(0) && !is_controlling_terminal(1)) {
                st.out_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
                st.out_owned = st.out_fd >= 0;
            } else {
                st.out_fd = -1;
            }
        } else {
            st.out_fd = 1;
        }
    }
    if (!st.in_seam) {
        // With the line on stdin and stdout, the keyboard is not read at all.
        st.in_fd = stdout_is_line ? -1 : 0;
        setup_keyboard();
    }
    st.chosen = true;
}

void restore() {
    flush();
    set_raw(false);
    st.raw_wanted = false;
    st.suspended = false;
}

void suspend() {
    flush();
    st.suspended = raw_active != 0;
    set_raw(false);
}

void resume() {
    if (st.suspended && st.raw_wanted) set_raw(true);
    st.suspended = false;
}

void flush() {
    if (st.out.empty()) return;
    if (st.out_fd < 0) {
        st.out.clear();
        return;
    }
    // A screen that went away (a closed pipe) must not kill the door with SIGPIPE.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    bool got_epipe = false;
    std::size_t done = 0;
    while (done < st.out.size()) {
        ssize_t n = ::write(st.out_fd, st.out.data() + done, st.out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{st.out_fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            got_epipe = n < 0 && errno == EPIPE;
            break;  // the screen is gone: what it cannot show is dropped
        }
    }
    if (got_epipe && !sigismember(&old, SIGPIPE)) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    st.out.clear();
}

void write(std::string_view cp437) {
    ensure_init();
    if (st.out_fd < 0) return;
    if (!st.utf8) {
        st.out.append(cp437);
    } else {
        const Utf8Table& table = utf8_table();
        for (char ch : cp437) {
            auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                st.out.push_back(ch);
            } else {
                const Utf8& u = table.high[c - 0x80];
                st.out.append(u.bytes, u.len);
            }
        }
    }
    if (st.out.size() >= FLUSH_AT) flush();
}

void newline() {
    write("\n");
}

void clear() {
    write("\x1b[2J\x1b[H");
}

bool key_waiting() {
    ensure_init();
    flush();
    if (st.in_fd < 0) return false;
    if (st.raw_wanted && !raw_active && !st.suspended) set_raw(true);
    if (has_buffered()) return true;
    return fill_keys(0) && has_buffered();
}

int read_key() {
    ensure_init();
    flush();
    if (st.in_fd < 0) return -1;
    if (st.raw_wanted && !raw_active && !st.suspended) set_raw(true);
    while (true) {
        int c = take_buffered();
        if (c >= 0) return c;
        if (!fill_keys(-1)) return -1;
    }
}

std::string read_line() {
    ensure_init();
    flush();
    std::string line;
    if (st.in_fd < 0) return line;
    bool cooked = st.in_is_tty && raw_fd >= 0;
    if (cooked) {
        // The terminal edits and echoes the line itself.
        struct termios t = saved_termios;
        t.c_lflag |= ICANON | ECHO;
        t.c_iflag |= ICRNL;
        tcsetattr(raw_fd, TCSADRAIN, &t);
        raw_active = 1;  // not as found: the handler must still put it back
    }
    while (true) {
        int c = take_buffered();
        if (c < 0) {
            if (!fill_keys(-1)) break;
            continue;
        }
        if (c == '\n') break;
        if (c == '\r') {
            st.skip_lf = true;
            break;
        }
        if (line.size() < LINE_MAX_BYTES) line.push_back(static_cast<char>(c));
    }
    if (cooked) {
        set_raw(false);
        if (st.raw_wanted && !st.suspended) set_raw(true);
    } else {
        // Piped answers are shown as a person typing them would see them.
        write(line);
        newline();
        flush();
    }
    return line;
}

void set_output_fd(int fd) {
    install_hooks();
    flush();
    close_screen();
    st.out_fd = fd;
    st.out_seam = true;
    st.utf8 = locale_is_utf8();
    if (!st.in_seam && !st.chosen) {
        // A test that captures the screen does not also want the terminal in raw mode.
        st.in_fd = 0;
    }
    st.chosen = true;
}

void set_input_fd(int fd) {
    install_hooks();
    st.in_fd = fd;
    st.in_seam = true;
    st.in.clear();
    st.in_pos = 0;
    st.in_eof = false;
    st.skip_lf = false;
    setup_keyboard();
    if (!st.chosen) {
        st.utf8 = locale_is_utf8();
        st.chosen = true;
    }
}

}  // namespace console
