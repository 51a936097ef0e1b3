// SPDX-License-Identifier: Apache-2.0
// A tty line (a serial device or a pty slave): raw mode with its speed left as found, modem
// lines through TIOCMGET/TIOCMSET where the driver has them. A tty without modem lines (a pty)
// behaves like a stream line: carrier while open, dropping DTR closes it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/line.h"

namespace pc {
namespace {

long baud_of(speed_t s) {
    struct Entry {
        speed_t code;
        long baud;
    };
    static const Entry table[] = {
        {B300, 300},     {B600, 600},       {B1200, 1200},     {B2400, 2400},
        {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    };
    for (const Entry& e : table)
        if (e.code == s) return e.baud;
    return 0;
}

class TtyLine : public Line {
  public:
    TtyLine(int fd, const termios& saved, int flags) : fd_(fd), saved_(saved), flags_(flags) {
        int bits = 0;
        modem_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    }

    ~TtyLine() override {
        if (open_) close_line();
    }

    int in_fd() const override { return fd_; }
    int out_fd() const override { return fd_; }

    long read_some(uint8_t* buf, std::size_t n) override {
        if (!open_) return -1;
        ssize_t got = read(fd_, buf, n);
        if (got > 0) return got;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return -1;  // 0 is a hung-up tty, EIO a pty whose master went away
    }

    long write_some(const uint8_t* buf, std::size_t n) override {
        if (!open_) return -1;
        ssize_t put = write(fd_, buf, n);
        if (put >= 0) return put;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        return -1;
    }

    bool polls_modem_inputs() const override { return modem_ && open_; }

    ModemInputs modem_inputs() override {
        if (!open_) return {};
        if (!modem_) return {true, true, true, false};
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) return {};
        return {(bits & TIOCM_CAR) != 0, (bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0,
                (bits & TIOCM_RNG) != 0};
    }

    void initial_controls(bool& dtr, bool& rts) override {
        int bits = TIOCM_DTR | TIOCM_RTS;
        if (modem_) ioctl(fd_, TIOCMGET, &bits);
        dtr = (bits & TIOCM_DTR) != 0;
        rts = (bits & TIOCM_RTS) != 0;
    }

    bool set_controls(bool dtr, bool rts) override {
        if (!open_) return false;
        if (!modem_) {
            if (!dtr) close_line();
            return open_;
        }
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;
        bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
        bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
        ioctl(fd_, TIOCMSET, &bits);
        return true;
    }

    uint16_t divisor() const override {
        long baud = baud_of(cfgetospeed(&saved_));
        return baud > 0 ? static_cast<uint16_t>(115200 / baud) : uint16_t{0};
    }

    void lend() override { fcntl(fd_, F_SETFL, flags_ & ~O_NONBLOCK); }
    void take_back() override { fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK); }

  private:
    void close_line() {
        tcsetattr(fd_, TCSANOW, &saved_);
        close(fd_);
        open_ = false;
    }

    int fd_;
    termios saved_;
    int flags_;
    bool modem_ = false;
    bool open_ = true;
};

}  // namespace

std::unique_ptr<Line> open_tty_line(const std::string& path) {
    // Non-blocking open: a modem line without carrier must not hang the open.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    termios saved;
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
        close(fd);
        return nullptr;
    }
    termios raw = saved;
    cfmakeraw(&raw);  // leaves the speed alone
    raw.c_cflag |= CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    return std::make_unique<TtyLine>(fd, saved, flags < 0 ? O_RDWR : flags);
}

}  // namespace pc
