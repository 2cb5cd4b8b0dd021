#include "lib/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vantro::utf8 {

Decoded decode(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }

    for (std::size_t i = 1; i < length; ++i) {
        unsigned char low = i == 1 ? second_low : 0x80;
        unsigned char high = i == 1 ? second_high : 0xBF;
        if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) return {0, i, false};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length, true};
}

namespace {

// Upper-case letters and their lower-case forms, as ranges. An Offset range
// adds `delta` to every character; a Pairs range alternates upper, lower,
// upper, lower, ... starting at `first`.
enum class Mapping : std::uint8_t { Offset, Pairs };

struct CaseRange {
    char32_t first;
    char32_t last;
    Mapping mapping;
    std::int32_t delta;
};

constexpr CaseRange off(char32_t first, char32_t last, std::int32_t delta) {
    return {first, last, Mapping::Offset, delta};
}
constexpr CaseRange one(char32_t upper, char32_t lower) {
    return {upper, upper, Mapping::Offset, static_cast<std::int32_t>(lower) - static_cast<std::int32_t>(upper)};
}
constexpr CaseRange pairs(char32_t first, char32_t last) {
    return {first, last, Mapping::Pairs, 1};
}

// Sorted by `first`, no overlaps. U+0130 and U+03A3 are handled in to_lower.
// clang-format off
constexpr CaseRange kCaseRanges[] = {
    off(0x41, 0x5A, 32),
    off(0xC0, 0xD6, 32),
    off(0xD8, 0xDE, 32),
    pairs(0x100, 0x12F),
    pairs(0x132, 0x137),
    pairs(0x139, 0x148),
    pairs(0x14A, 0x177),
    one(0x178, 0xFF),
    pairs(0x179, 0x17E),
    one(0x181, 0x253),
    pairs(0x182, 0x185),
    one(0x186, 0x254),
    pairs(0x187, 0x188),
    off(0x189, 0x18A, 0xCD),
    pairs(0x18B, 0x18C),
    one(0x18E, 0x1DD),
    one(0x18F, 0x259),
    one(0x190, 0x25B),
    pairs(0x191, 0x192),
    one(0x193, 0x260),
    one(0x194, 0x263),
    one(0x196, 0x269),
    one(0x197, 0x268),
    pairs(0x198, 0x199),
    one(0x19C, 0x26F),
    one(0x19D, 0x272),
    one(0x19F, 0x275),
    pairs(0x1A0, 0x1A5),
    one(0x1A6, 0x280),
    pairs(0x1A7, 0x1A8),
    one(0x1A9, 0x283),
    pairs(0x1AC, 0x1AD),
    one(0x1AE, 0x288),
    pairs(0x1AF, 0x1B0),
    off(0x1B1, 0x1B2, 0xD9),
    pairs(0x1B3, 0x1B6),
    one(0x1B7, 0x292),
    pairs(0x1B8, 0x1B9),
    pairs(0x1BC, 0x1BD),
    one(0x1C4, 0x1C6),
    one(0x1C5, 0x1C6),
    one(0x1C7, 0x1C9),
    one(0x1C8, 0x1C9),
    one(0x1CA, 0x1CC),
    one(0x1CB, 0x1CC),
    pairs(0x1CD, 0x1DC),
    pairs(0x1DE, 0x1EF),
    one(0x1F1, 0x1F3),
    one(0x1F2, 0x1F3),
    pairs(0x1F4, 0x1F5),
    one(0x1F6, 0x195),
    one(0x1F7, 0x1BF),
    pairs(0x1F8, 0x21F),
    one(0x220, 0x19E),
    pairs(0x222, 0x233),
    one(0x23A, 0x2C65),
    pairs(0x23B, 0x23C),
    one(0x23D, 0x19A),
    one(0x23E, 0x2C66),
    pairs(0x241, 0x242),
    one(0x243, 0x180),
    one(0x244, 0x289),
    one(0x245, 0x28C),
    pairs(0x246, 0x24F),
    pairs(0x370, 0x373),
    pairs(0x376, 0x377),
    one(0x37F, 0x3F3),
    one(0x386, 0x3AC),
    off(0x388, 0x38A, 37),
    one(0x38C, 0x3CC),
    off(0x38E, 0x38F, 63),
    off(0x391, 0x3A1, 32),
    off(0x3A4, 0x3AB, 32),
    one(0x3CF, 0x3D7),
    pairs(0x3D8, 0x3EF),
    one(0x3F4, 0x3B8),
    pairs(0x3F7, 0x3F8),
    one(0x3F9, 0x3F2),
    pairs(0x3FA, 0x3FB),
    off(0x3FD, 0x3FF, -130),
    off(0x400, 0x40F, 80),
    off(0x410, 0x42F, 32),
    pairs(0x460, 0x481),
    pairs(0x48A, 0x4BF),
    one(0x4C0, 0x4CF),
    pairs(0x4C1, 0x4CE),
    pairs(0x4D0, 0x52F),
    off(0x531, 0x556, 48),
    off(0x10A0, 0x10C5, 7264),
    one(0x10C7, 0x2D27),
    one(0x10CD, 0x2D2D),
    pairs(0x1E00, 0x1E95),
    one(0x1E9E, 0xDF),
    pairs(0x1EA0, 0x1EFF),
    off(0x1F08, 0x1F0F, -8),
    off(0x1F18, 0x1F1D, -8),
    off(0x1F28, 0x1F2F, -8),
    off(0x1F38, 0x1F3F, -8),
    off(0x1F48, 0x1F4D, -8),
    one(0x1F59, 0x1F51),
    one(0x1F5B, 0x1F53),
    one(0x1F5D, 0x1F55),
    one(0x1F5F, 0x1F57),
    off(0x1F68, 0x1F6F, -8),
    off(0x1F88, 0x1F8F, -8),
    off(0x1F98, 0x1F9F, -8),
    off(0x1FA8, 0x1FAF, -8),
    off(0x1FB8, 0x1FB9, -8),
    off(0x1FBA, 0x1FBB, -74),
    one(0x1FBC, 0x1FB3),
    off(0x1FC8, 0x1FCB, -86),
    one(0x1FCC, 0x1FC3),
    off(0x1FD8, 0x1FD9, -8),
    off(0x1FDA, 0x1FDB, -100),
    off(0x1FE8, 0x1FE9, -8),
    off(0x1FEA, 0x1FEB, -112),
    one(0x1FEC, 0x1FE5),
    off(0x1FF8, 0x1FF9, -128),
    off(0x1FFA, 0x1FFB, -126),
    one(0x1FFC, 0x1FF3),
    one(0x2126, 0x3C9),
    one(0x212A, 0x6B),
    one(0x212B, 0xE5),
    one(0x2132, 0x214E),
    off(0x2160, 0x216F, 16),
    pairs(0x2183, 0x2184),
    off(0x24B6, 0x24CF, 26),
    off(0x2C00, 0x2C2F, 48),
    pairs(0xA640, 0xA66D),
    pairs(0xA680, 0xA69B),
    off(0xFF21, 0xFF3A, 32),
    off(0x10400, 0x10427, 40),
};
// clang-format on

constexpr bool ranges_sorted() {
    for (std::size_t i = 0; i < std::size(kCaseRanges); ++i) {
        if (kCaseRanges[i].first > kCaseRanges[i].last) return false;
        if (i > 0 && kCaseRanges[i].first <= kCaseRanges[i - 1].last) return false;
    }
    return true;
}
static_assert(ranges_sorted(), "case ranges must be sorted and disjoint");

char32_t simple_lower(char32_t c) {
    const CaseRange* end = std::end(kCaseRanges);
    const CaseRange* range = std::upper_bound(std::begin(kCaseRanges), end, c,
                                              [](char32_t value, const CaseRange& r) { return value < r.first; });
    if (range == std::begin(kCaseRanges)) return c;
    --range;
    if (c > range->last) return c;
    if (range->mapping == Mapping::Pairs) return (c - range->first) % 2 == 0 ? c + 1 : c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + range->delta);
}

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;
constexpr char32_t kCapitalIWithDot = 0x130;
constexpr char32_t kCombiningDotAbove = 0x307;

// Letters of the scripts above, upper or lower case.
bool is_cased(char32_t c) {
    if (simple_lower(c) != c || c == kCapitalSigma) return true;
    if ((c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA) return true;
    if (c >= 0xDF && c <= 0x2AF) return c != 0xF7;
    if (c >= 0x370 && c <= 0x3FF)
        return c != 0x374 && c != 0x375 && c != 0x37E && c != 0x384 && c != 0x385 && c != 0x387;
    if (c >= 0x400 && c <= 0x52F) return c < 0x482 || c > 0x489;
    if (c >= 0x560 && c <= 0x588) return true;
    if (c >= 0x1D00 && c <= 0x1FFF) return true;
    if (c >= 0x2D00 && c <= 0x2D2D) return true;
    return c >= 0xFF41 && c <= 0xFF5A;
}

// Marks and punctuation that do not break a word for the final-sigma rule.
bool is_case_ignorable(char32_t c) {
    switch (c) {
        case '\'':
        case '.':
        case ':':
        case '^':
        case '`':
        case 0xA8:
        case 0xAD:
        case 0xAF:
        case 0xB4:
        case 0xB7:
        case 0xB8:
        case 0x2019:
            return true;
        default:
            return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489);
    }
}

// A capital sigma becomes final when a letter precedes it and none follows,
// looking past case-ignorable characters in both directions.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
    bool letter_before = false;
    for (std::size_t i = at; i-- > 0;) {
        if (is_case_ignorable(text[i])) continue;
        letter_before = is_cased(text[i]);
        break;
    }
    if (!letter_before) return false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (is_case_ignorable(text[i])) continue;
        return !is_cased(text[i]);
    }
    return true;
}

// Invalid bytes are carried through as the values 0x110000 + byte.
constexpr char32_t kRawByte = 0x110000;

}  // namespace

std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decode(text, at);
        if (d.valid)
            out.append(text.substr(at, d.length));
        else
            out.append("\xEF\xBF\xBD");
        at += d.length;
    }
    return out;
}

std::string to_lower(std::string_view text) {
    std::u32string characters;
    characters.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decode(text, at);
        if (d.valid) {
            characters.push_back(d.code_point);
        } else {
            for (std::size_t i = 0; i < d.length; ++i)
                characters.push_back(kRawByte + static_cast<unsigned char>(text[at + i]));
        }
        at += d.length;
    }

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        char32_t c = characters[i];
        if (c >= kRawByte) {
            out.push_back(static_cast<char>(c - kRawByte));
        } else if (c == kCapitalIWithDot) {
            append(out, 'i');
            append(out, kCombiningDotAbove);
        } else if (c == kCapitalSigma) {
            append(out, is_final_sigma(characters, i) ? kFinalSigma : kSmallSigma);
        } else {
            append(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace vantro::utf8
