// SPDX-License-Identifier: Apache-2.0
// A framed window of the text-window kit: it covers a rectangle of the screen and gives back
// what lay beneath when it is closed.
#pragma once

#include <cstdint>

#include "platform/tui/screen.h"

namespace tui {

class Window {
  public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window from (x1,y1) to (x2,y2), absolute and inclusive, with a single-line
    // frame in `frame_attr` and the inside blank in `fill_attr`. 0, or -1 when it does not fit.
    int open(int x1, int y1, int x2, int y2, uint8_t frame_attr,
             uint8_t fill_attr = colour(LIGHT_GREY, BLACK));
    void close();
    bool is_open() const { return panel_ != nullptr; }

  private:
    void* win_ = nullptr;
    void* panel_ = nullptr;
};

}  // namespace tui
