#pragma once
// Unicode white space (the White_Space property) around server names and in
// entry fields: ASCII space and tab..carriage return, NEL, NBSP, U+1680, the
// spaces of the U+2000 block, the line and paragraph separators, U+202F,
// U+205F and U+3000.
#include <string_view>

namespace vantro::config {

bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// True when the text holds at least one character that is not white space.
bool has_visible_text(std::string_view text);

}  // namespace vantro::config
