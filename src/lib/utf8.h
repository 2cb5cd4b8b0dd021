#pragma once
// Small UTF-8 helpers: validation, lossy repair and lower-casing for sorting.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantro::utf8 {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid(std::string_view text);

// The two paths behind is_valid, open so that tests can hold them against
// each other: the portable one is all that runs without SSSE3.
namespace validation {
bool portable(std::string_view text);
// Nothing where this build or this processor has no vectorised path.
std::optional<bool> vectorised(std::string_view text);
}  // namespace validation

// Appends the UTF-8 form of a scalar value.
inline void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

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
