// Small text helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>

// The text in upper case, byte by byte (the C locale's rule: ASCII letters only).
std::string upper(std::string_view s);
