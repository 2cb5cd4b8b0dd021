#include "config/white_space.h"

#include <optional>

namespace vantro::config {
namespace {

struct Decoded {
    std::optional<char32_t> code_point;  // none for an invalid sequence
    std::size_t length;                  // bytes consumed, at least one
};

// Decodes one character at the start of text; an invalid sequence consumes its
// longest valid prefix.
Decoded decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return {std::nullopt, i};
        const unsigned char next = byte(i);
        if (next < low || next > high) return {std::nullopt, i};
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    // Leading side: decode forward.
    while (!text.empty()) {
        Decoded d = decode(text);
        if (!d.code_point || !is_unicode_space(*d.code_point)) break;
        text.remove_prefix(d.length);
    }
    // Trailing side: step back to the start of the last character.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        Decoded d = decode(text.substr(start));
        if (!d.code_point || d.length != text.size() - start || !is_unicode_space(*d.code_point)) break;
        text.remove_suffix(d.length);
    }
    return text;
}

bool has_visible_text(std::string_view text) { return !trim_unicode_space(text).empty(); }

}  // namespace vantro::config
