// SPDX-License-Identifier: Apache-2.0
// The virtual 8250/16450 UART and the device thread that serves its line.
#include "platform/pc/uart.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/pc/cpu.h"
#include "platform/pc/pic.h"

namespace pc {
namespace {

// LSR bits.
constexpr uint8_t LSR_DR = 0x01, LSR_ERRORS = 0x1E, LSR_BI = 0x10, LSR_THRE = 0x20, LSR_TEMT = 0x40;
// MCR bits.
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
constexpr uint8_t LCR_BREAK = 0x40, LCR_DLAB = 0x80;

// Bytes read ahead from the line.
constexpr std::size_t RX_BUFFER_CAP = 4096;
// Output is gathered for a moment so that a screen goes out in a few large writes instead of a
// write per byte; a full batch goes at once.
constexpr auto TX_BATCH_WAIT = std::chrono::microseconds(200);
constexpr std::size_t TX_BATCH_BYTES = 2048;
// How often a tty's modem lines are asked (Linux tells no change of them through poll).
constexpr int MODEM_POLL_MS = 50;
// How long queued output may delay a hand-off, a DTR change or the end.
constexpr auto FLUSH_LIMIT = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

}  // namespace

Uart::Uart(int com, std::unique_ptr<Line> line)
    : com_(com), irq_(COM_IRQ[com]), base_(COM_BASE[com]), line_(std::move(line)) {
    bool dtr = true, rts = true;
    line_->initial_controls(dtr, rts);
    // As the BBS hands the port over: DTR and RTS as the line has them, interrupts gated on.
    mcr_ = static_cast<uint8_t>((dtr ? MCR_DTR : 0) | (rts ? MCR_RTS : 0) | MCR_OUT2);
    divisor_ = line_->divisor();
    line_inputs_ = line_->modem_inputs();
    set_modem_inputs(line_inputs_);
    msr_ &= 0xF0;  // no deltas at power-on

    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The device thread takes no signals: they belong to the program.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Uart::~Uart() {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    if (wake_fd_ >= 0) close(wake_fd_);
}

// Identification by the 8250's priorities: line status, received data, transmitter empty,
// modem status.
uint8_t Uart::identify() const {
    if ((ier_ & 0x04) && (lsr_ & LSR_ERRORS)) return 0x06;
    if ((ier_ & 0x01) && (lsr_ & LSR_DR)) return 0x04;
    if ((ier_ & 0x02) && thre_pending_) return 0x02;
    if ((ier_ & 0x08) && (msr_ & 0x0F)) return 0x00;
    return 0x01;
}

void Uart::update_irq() {
    bool out = identify() != 0x01 && (mcr_ & MCR_OUT2);
    if (out != irq_out_) {
        irq_out_ = out;
        pic_set_line(irq_, com_, out);
    }
}

uint8_t Uart::line_status() const {
    uint8_t v = lsr_ & (LSR_DR | LSR_ERRORS);
    if (!thr_full_) v |= LSR_THRE;
    if (!thr_full_ && tx_queued() == 0) v |= LSR_TEMT;  // everything handed to the line
    return v;
}

uint8_t Uart::io_read(uint16_t port) {
    uint8_t v = 0;
    switch (port - base_) {
        case UART_DATA:
            if (lcr_ & LCR_DLAB) return static_cast<uint8_t>(divisor_ & 0xFF);
            v = rbr_;
            lsr_ &= static_cast<uint8_t>(~LSR_DR);
            feed_receiver();
            break;
        case UART_IER:
            return (lcr_ & LCR_DLAB) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
        case UART_IIR:
            v = identify();
            if (v == 0x02) thre_pending_ = false;  // reading it acknowledges transmitter empty
            break;
        case UART_LCR:
            return lcr_;
        case UART_MCR:
            return mcr_;
        case UART_LSR:
            v = line_status();
            lsr_ &= static_cast<uint8_t>(~LSR_ERRORS);
            break;
        case UART_MSR:
            v = msr_;
            msr_ &= 0xF0;
            break;
        default:
            return scr_;
    }
    update_irq();
    return v;
}

void Uart::io_write(uint16_t port, uint8_t value) {
    switch (port - base_) {
        case UART_DATA:
            if (lcr_ & LCR_DLAB)
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            else
                transmit(value);
            break;
        case UART_IER:
            if (lcr_ & LCR_DLAB) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
            } else {
                ier_ = value & 0x0F;
                // Enabling the transmitter interrupt with the holding register free raises it.
                if ((ier_ & 0x02) && !thr_full_) thre_pending_ = true;
            }
            break;
        case UART_IIR:
            break;  // a 16450 has no FIFO control register
        case UART_LCR:
            if ((mcr_ & MCR_LOOP) && (value & LCR_BREAK) && !(lcr_ & LCR_BREAK)) lsr_ |= LSR_BI;
            lcr_ = value;
            break;
        case UART_MCR: {
            uint8_t old = mcr_;
            mcr_ = value & 0x1F;
            if ((old ^ mcr_) & (MCR_DTR | MCR_RTS)) {
                controls_dirty_ = true;
                wake();
            }
            if ((old | mcr_) & MCR_LOOP) refresh_modem_inputs();
            break;
        }
        case UART_LSR:
        case UART_MSR:
            break;  // read-only
        default:
            scr_ = value;
            break;
    }
    update_irq();
}

void Uart::transmit(uint8_t b) {
    thre_pending_ = false;
    if (mcr_ & MCR_LOOP) {
        receive(&b, 1);
        thre_pending_ = true;
    } else if (!line_up_) {
        thre_pending_ = true;  // nothing to drive: the byte goes nowhere, as on a dead line
    } else if (tx_queued() < TX_BUFFER_CAP) {
        std::size_t tail = tx_tail_.load();
        tx_buf_[tail % TX_BUFFER_CAP] = b;
        tx_tail_.store(tail + 1);
        thre_pending_ = true;
        if (idle_.load() && idle_.exchange(false)) wake();
    } else {
        thr_ = b;
        thr_full_ = true;
    }
}

void Uart::feed_receiver() {
    if ((lsr_ & LSR_DR) || rx_head_ >= rx_.size()) return;
    rbr_ = rx_[rx_head_++];
    lsr_ |= LSR_DR;
    if (rx_head_ == rx_.size()) {
        rx_.clear();
        rx_head_ = 0;
        if (rx_throttled_.exchange(false)) wake();
    }
}

void Uart::receive(const uint8_t* b, std::size_t n) {
    if (rx_head_ > 0) {
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(rx_head_));
        rx_head_ = 0;
    }
    rx_.insert(rx_.end(), b, b + n);
    feed_receiver();
}

void Uart::set_modem_inputs(const ModemInputs& in) {
    uint8_t now = static_cast<uint8_t>((in.cts ? 0x10 : 0) | (in.dsr ? 0x20 : 0) |
                                       (in.ri ? 0x40 : 0) | (in.dcd ? 0x80 : 0));
    uint8_t was = msr_ & 0xF0;
    if (now == was) return;
    uint8_t changed = now ^ was;
    uint8_t deltas = static_cast<uint8_t>(
        ((changed & 0x10) ? 0x01 : 0) | ((changed & 0x20) ? 0x02 : 0) |
        (((was & 0x40) && !(now & 0x40)) ? 0x04 : 0) | ((changed & 0x80) ? 0x08 : 0));
    msr_ = static_cast<uint8_t>(now | (msr_ & 0x0F) | deltas);
    signal_event();
}

// In loopback the modem inputs are the modem control outputs; otherwise the line's.
void Uart::refresh_modem_inputs() {
    if (mcr_ & MCR_LOOP) {
        set_modem_inputs({(mcr_ & MCR_OUT2) != 0, (mcr_ & MCR_RTS) != 0, (mcr_ & MCR_DTR) != 0,
                          (mcr_ & MCR_OUT1) != 0});
    } else {
        ModemInputs in = line_inputs_;
        if (!line_up_) in.dcd = in.dsr = false;
        set_modem_inputs(in);
    }
}

void Uart::line_lost() {
    if (!line_up_) return;
    line_up_ = false;
    tx_head_.store(tx_tail_.load());  // undeliverable: the device thread is the consumer
    if (thr_full_) {
        thr_full_ = false;
        thre_pending_ = true;
    }
    line_inputs_ = line_->modem_inputs();
    refresh_modem_inputs();
    update_irq();
}

void Uart::wake() {
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    ssize_t r = write(wake_fd_, &one, sizeof one);
    (void)r;
}

bool Uart::lend(ChildLine& line) {
    {
        std::lock_guard<CpuLock> g(hardware_lock());
        if (!line_up_) return false;
        pause_requested_ = true;
    }
    wake();
    {
        std::unique_lock<std::mutex> l(pause_mutex_);
        pause_cv_.wait(l, [&] { return paused_.load(); });
    }
    std::lock_guard<CpuLock> g(hardware_lock());
    if (!line_up_) {
        pause_requested_ = false;
        paused_ = false;
        return false;
    }
    line_->lend();
    line.in_fd = line_->in_fd();
    line.out_fd = line_->out_fd();
    return true;
}

void Uart::take_back() {
    {
        std::lock_guard<CpuLock> g(hardware_lock());
        if (!pause_requested_) return;
        if (line_up_) line_->take_back();
        pause_requested_ = false;
        // The line is ours again at once: a lend right after this must wait for its own flush,
        // not find the old pause still standing and hand over the line with output queued.
        std::lock_guard<std::mutex> p(pause_mutex_);
        paused_ = false;
    }
    wake();
}

// Requests from the program (stop, DTR or RTS change, hand-off) and a waiting holding register;
// with the lock held. What is queued goes out first, for a bounded time.
void Uart::serve_requests(bool& flushing, Clock::time_point& flush_since) {
    bool needs_flush = stop_ || controls_dirty_ || (pause_requested_ && !paused_);
    if (needs_flush && !flushing) {
        flushing = true;
        flush_since = Clock::now();
    }
    bool flushed =
        (tx_queued() == 0 && !thr_full_) || !line_up_ || Clock::now() - flush_since > FLUSH_LIMIT;
    if (controls_dirty_ && flushed) {
        controls_dirty_ = false;
        if (!line_->set_controls(mcr_ & MCR_DTR, mcr_ & MCR_RTS)) line_lost();
    }
    if (pause_requested_ && !paused_ && flushed) {
        std::lock_guard<std::mutex> p(pause_mutex_);
        paused_ = true;
        pause_cv_.notify_all();
    }
    if (!pause_requested_ && paused_) paused_ = false;
    if (!controls_dirty_ && !stop_ && !(pause_requested_ && !paused_)) flushing = false;
    if (thr_full_ && tx_queued() < TX_BUFFER_CAP) {
        transmit(thr_);
        thr_full_ = false;
        thre_pending_ = true;
    }
    update_irq();
    service_interrupts();
}

// What one turn of the device thread waits for: the wake descriptor, the line's input (or its
// hang-up while lent), its output when a batch is due, and for how long.
struct Uart::LineWait {
    pollfd fds[3];
    int nfds = 0;
    int in_slot = -1, out_slot = -1;
    bool want_read = false, watch_hangup = false;
    long timeout_us = -1;
};

Uart::LineWait Uart::plan_wait(bool write_now, bool batch_waiting, long batch_left_us,
                               bool flushing) const {
    LineWait w;
    w.want_read = line_up_ && !paused_ && !rx_throttled_;
    w.watch_hangup = line_up_ && paused_;
    if (batch_waiting) w.timeout_us = batch_left_us;
    if (line_up_ && line_->polls_modem_inputs())
        w.timeout_us = w.timeout_us < 0 ? MODEM_POLL_MS * 1000L
                                        : std::min<long>(w.timeout_us, MODEM_POLL_MS * 1000L);
    if (flushing) w.timeout_us = w.timeout_us < 0 ? 100000 : std::min<long>(w.timeout_us, 100000);

    w.fds[w.nfds++] = {wake_fd_, POLLIN, 0};
    const int in_fd = line_up_ ? line_->in_fd() : -1;
    const int out_fd = line_up_ ? line_->out_fd() : -1;
    if (w.want_read || w.watch_hangup) {
        w.in_slot = w.nfds;
        w.fds[w.nfds++] = {in_fd, static_cast<short>(w.want_read ? POLLIN : POLLRDHUP), 0};
    }
    if (write_now) {
        if (w.in_slot >= 0 && out_fd == in_fd) {
            w.fds[w.in_slot].events |= POLLOUT;
            w.out_slot = w.in_slot;
        } else {
            w.out_slot = w.nfds;
            w.fds[w.nfds++] = {out_fd, POLLOUT, 0};
        }
    }
    return w;
}

// Writes what the buffer holds up to its wrap (the rest next turn). False: all of it is out.
bool Uart::write_to_line() {
    const std::size_t head = tx_head_.load();
    std::size_t n = tx_tail_.load() - head;
    const std::size_t at = head % TX_BUFFER_CAP;
    n = std::min(n, TX_BUFFER_CAP - at);
    const long put = line_->write_some(tx_buf_ + at, n);
    if (put < 0) {
        std::lock_guard<CpuLock> g(hardware_lock());
        line_lost();
        service_interrupts();
    } else if (put > 0) {
        tx_head_.store(head + static_cast<std::size_t>(put));
        if (tx_queued() == 0) return false;
    }
    return true;
}

void Uart::read_from_line(short ev, const LineWait& w) {
    uint8_t in[RX_BUFFER_CAP];
    long got = 0;
    bool lost = false;
    // The read is made with the lock held (it never blocks), so that bytes are never gone from
    // the line without being in the receive buffer for whoever looks at both.
    std::unique_lock<CpuLock> g(hardware_lock(), std::defer_lock);
    if (w.want_read && (ev & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        g.lock();
        got = line_->read_some(in, sizeof in);
        // A hang-up with nothing left to read is the end, even if read says "later".
        lost = got < 0 || (got == 0 && (ev & (POLLHUP | POLLERR | POLLNVAL)));
    } else if (w.watch_hangup && (ev & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
        lost = true;
    }
    if (got == 0 && !lost) return;
    if (!g.owns_lock()) g.lock();
    if (got > 0) {
        receive(in, static_cast<std::size_t>(got));
        if (rx_.size() - rx_head_ >= RX_BUFFER_CAP) rx_throttled_ = true;
    }
    if (lost) line_lost();
    update_irq();
    service_interrupts();
}

void Uart::poll_modem_inputs() {
    const ModemInputs now_in = line_->modem_inputs();
    std::lock_guard<CpuLock> g(hardware_lock());
    line_inputs_ = now_in;
    refresh_modem_inputs();
    update_irq();
    service_interrupts();
}

// The device thread: serve the program's requests, then wait on the line and move bytes.
void Uart::run() {
    Clock::time_point flush_since{}, batch_since{};
    bool flushing = false, batching = false;

    for (;;) {
        if (stop_ || controls_dirty_ || pause_requested_ != paused_ || thr_full_ || flushing) {
            std::lock_guard<CpuLock> g(hardware_lock());
            serve_requests(flushing, flush_since);
            bool flushed = (tx_queued() == 0 && !thr_full_) || !line_up_ ||
                           Clock::now() - flush_since > FLUSH_LIMIT;
            if (stop_ && flushed) return;
        }

        const std::size_t queued = line_up_ && !paused_ ? tx_queued() : 0;
        const auto now = Clock::now();
        if (queued > 0 && !batching) {
            batching = true;
            batch_since = now;
        }
        const bool write_now = queued > 0 && (flushing || queued >= TX_BATCH_BYTES ||
                                              now - batch_since >= TX_BATCH_WAIT);
        const long batch_left_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                       TX_BATCH_WAIT - (now - batch_since))
                                       .count();
        LineWait w = plan_wait(write_now, queued > 0 && !write_now, batch_left_us, flushing);

        // Nothing to write: a byte queued from now on wakes us; one queued just before is seen.
        if (queued == 0) {
            idle_ = true;
            if (line_up_ && !paused_ && tx_queued() > 0) {
                idle_ = false;
                continue;
            }
        }
        timespec ts{w.timeout_us / 1000000, (w.timeout_us % 1000000) * 1000};
        int ready =
            ppoll(w.fds, static_cast<nfds_t>(w.nfds), w.timeout_us < 0 ? nullptr : &ts, nullptr);
        idle_ = false;
        if (ready < 0) continue;

        if (w.fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t r = read(wake_fd_, &count, sizeof count);
            (void)r;
        }
        if (w.out_slot >= 0 && (w.fds[w.out_slot].revents & (POLLOUT | POLLERR | POLLHUP)))
            batching = write_to_line();
        if (w.in_slot >= 0 && w.fds[w.in_slot].revents) read_from_line(w.fds[w.in_slot].revents, w);
        if (line_up_ && line_->polls_modem_inputs()) poll_modem_inputs();
    }
}

}  // namespace pc
