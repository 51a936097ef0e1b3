// SPDX-License-Identifier: Apache-2.0
// A screen of text input fields of the text-window kit, each with its own help message that is
// shown while the field is active.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tui/screen.h"

namespace tui {

struct InputField {
    int col = 0, row = 0, width = 0;  // absolute; `width` is also the most that can be typed
    std::string text;                 // CP437; a longer loaded text is kept whole
    int message_col = 0, message_row = 0;
    std::string message;
};

class FieldScreen {
  public:
    void add_field(int col, int row, int width, std::string text);
    // The help message of the field added last.
    void add_message(int col, int row, std::string text);

    // Edits the fields from the first: Down, Right, Tab and Enter go to the next field, Up,
    // Left and Shift-Tab to the previous one, both wrapping; typed characters are added at the
    // end while the text is shorter than the field; Backspace takes the last one off; Esc ends.
    // 0 after Esc, -1 when the input ended.
    int run();

    const std::string& text(std::size_t i) const { return fields_[i].text; }
    std::size_t size() const { return fields_.size(); }

    uint8_t field_attr = colour(BLACK, LIGHT_GREY);
    uint8_t active_attr = colour(WHITE, BLUE);
    uint8_t message_attr = colour(WHITE, BLACK);

  private:
    void draw_field(std::size_t i, bool active) const;
    std::vector<InputField> fields_;
};

}  // namespace tui
