// GBK, the code page of the game's data, and UTF-8, the program's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// nullopt when the input is not valid in its encoding (or cannot be represented in GBK).
std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace os
