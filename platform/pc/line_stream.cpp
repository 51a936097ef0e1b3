// SPDX-License-Identifier: Apache-2.0
// A stream line: the door's stdin/stdout or an inherited socket or tty descriptor. Carrier is
// present while the line is open; end of file or hang-up drops it, and so does dropping DTR,
// which closes the line (a socket is shut down so the caller is really disconnected).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/line.h"

namespace pc {
namespace {

bool is_socket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

class StreamLine : public Line {
  public:
    StreamLine(int in, int out, bool is_stdio)
        : in_(in), out_(out), stdio_(is_stdio), in_sock_(is_socket(in)), out_sock_(is_socket(out)) {
        // Both flag words are saved before either is changed: the two may share one open file.
        in_flags_ = fcntl(in_, F_GETFL);
        out_flags_ = fcntl(out_, F_GETFL);
        if (isatty(in_) && tcgetattr(in_, &saved_tty_) == 0) {
            termios raw = saved_tty_;
            cfmakeraw(&raw);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tty_ = tcsetattr(in_, TCSANOW, &raw) == 0;
        }
        set_blocking(false);
    }

    ~StreamLine() override {
        if (open_) restore();
    }

    int in_fd() const override { return in_; }
    int out_fd() const override { return out_; }

    long read_some(uint8_t* buf, std::size_t n) override {
        if (!open_) return -1;
        ssize_t got = in_sock_ ? recv(in_, buf, n, MSG_DONTWAIT) : read(in_, buf, n);
        if (got > 0) return got;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return -1;
    }

    long write_some(const uint8_t* buf, std::size_t n) override {
        if (!open_) return -1;
        ssize_t put =
            out_sock_ ? send(out_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_, buf, n);
        if (put >= 0) return put;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        return -1;
    }

    ModemInputs modem_inputs() override { return {open_, true, open_, false}; }

    void initial_controls(bool& dtr, bool& rts) override { dtr = rts = true; }

    bool set_controls(bool dtr, bool) override {
        if (!dtr && open_) close_line();
        return open_;
    }

    void lend() override { set_blocking(true); }
    void take_back() override { set_blocking(false); }

  private:
    // Sockets are read and written with per-call flags; other descriptors need O_NONBLOCK, which
    // is handed back as found whenever someone else uses the line.
    void set_blocking(bool as_found) {
        if (!in_sock_ && in_flags_ >= 0)
            fcntl(in_, F_SETFL, as_found ? in_flags_ : (in_flags_ | O_NONBLOCK));
        if (!out_sock_ && out_flags_ >= 0 && out_ != in_)
            fcntl(out_, F_SETFL, as_found ? out_flags_ : (out_flags_ | O_NONBLOCK));
    }

    void restore() {
        set_blocking(true);
        if (tty_) tcsetattr(in_, TCSANOW, &saved_tty_);
    }

    void close_line() {
        restore();
        if (in_sock_) shutdown(in_, SHUT_RDWR);
        if (out_sock_ && out_ != in_) shutdown(out_, SHUT_RDWR);
        if (stdio_) {
            int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null_fd >= 0) {
                dup2(null_fd, 0);
                dup2(null_fd, 1);
                close(null_fd);
            }
        } else {
            close(in_);
            if (out_ != in_) close(out_);
        }
        open_ = false;
    }

    int in_, out_;
    bool stdio_, in_sock_, out_sock_;
    int in_flags_ = -1, out_flags_ = -1;
    termios saved_tty_{};
    bool tty_ = false;
    bool open_ = true;
};

}  // namespace

std::unique_ptr<Line> open_stream_line(int in, int out, bool is_stdio) {
    if (fcntl(in, F_GETFD) < 0 || fcntl(out, F_GETFD) < 0) return nullptr;
    return std::make_unique<StreamLine>(in, out, is_stdio);
}

}  // namespace pc
