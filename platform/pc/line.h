// SPDX-License-Identifier: Apache-2.0
// The far side of a virtual UART: a real line behind a small handle API. Chosen per COM port by
// CORVIDEX_COM1 ... CORVIDEX_COM4: unset means /dev/ttyS<n-1>; a device path is a tty in raw
// mode; "stdio" is the door's own stdin/stdout; "fd:N" an inherited socket or tty descriptor;
// "none" means no UART at that address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

struct ModemInputs {
    bool dcd = false;
    bool cts = false;
    bool dsr = false;
    bool ri = false;
};

// Descriptors are non-blocking while the UART owns the line; lend() makes them blocking for a
// child program and take_back() undoes that.
class Line {
  public:
    virtual ~Line() = default;

    virtual int in_fd() const = 0;
    virtual int out_fd() const = 0;
    // > 0 bytes read, 0 nothing waiting, -1 the line is gone (end of file, hang-up, error).
    virtual long read_some(uint8_t* buf, std::size_t n) = 0;
    // Bytes written (0 when the line cannot take any now), or -1 when the line is gone.
    virtual long write_some(const uint8_t* buf, std::size_t n) = 0;

    // True when modem_inputs() must be asked from time to time (a tty with modem lines).
    virtual bool polls_modem_inputs() const { return false; }
    // The inputs while the line is up; the UART drops carrier itself once the line is gone.
    virtual ModemInputs modem_inputs() = 0;
    // DTR and RTS as the BBS left them (the UART's modem control at power-on).
    virtual void initial_controls(bool& dtr, bool& rts) = 0;
    // Returns false when the change closed the line (DTR dropped where that hangs up).
    virtual bool set_controls(bool dtr, bool rts) = 0;
    // The baud-rate divisor (115200 / speed) the line was found at.
    virtual uint16_t divisor() const { return 1; }

    virtual void lend() = 0;
    virtual void take_back() = 0;
};

// The line for COM `com` (1-4) from the environment, or nullptr when no UART answers there
// ("none", or the line cannot be opened).
std::unique_ptr<Line> open_line(int com);

// The environment's choice for COM `com`: "" for the default device.
std::string line_setting(int com);

// Backends, one file each.
std::unique_ptr<Line> open_tty_line(const std::string& path);
// `in` and `out` may be the same descriptor; `is_stdio` replaces 0 and 1 by /dev/null when the
// line is closed, so that the numbers stay valid for the rest of the program.
std::unique_ptr<Line> open_stream_line(int in, int out, bool is_stdio);

}  // namespace pc
