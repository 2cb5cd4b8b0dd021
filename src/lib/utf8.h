#pragma once
// Small UTF-8 helpers: validation, lossy repair and lower-casing for sorting.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantro::utf8 {

bool is_valid(std::string_view text);

// One decoded character, or the length of the maximal invalid subsequence.
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Decodes the character that starts at byte `at` (which must be inside text).
Decoded decode(std::string_view text, std::size_t at = 0);

// Each maximal invalid subsequence becomes U+FFFD, as lossy decoders do.
std::string replace_invalid(std::string_view text);

// Lower-cases text for case-insensitive ordering with the full Unicode
// mapping (language-independent; final sigma included); characters without
// case and invalid bytes are kept as they are.
std::string to_lower(std::string_view text);

}  // namespace vantro::utf8
