#include "platform/text.h"

std::string upper(std::string_view s) {
    std::string out(s);
    // ASCII only, whatever the locale: DOS names and menu keys are compared this way.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
