/*
 * Decodes UTF-8 strictly, one character at a time, and builds a lossy repair and a full
 * lower-casing on top of it. to_lower first decodes the whole text into code points, carrying
 * invalid bytes as values above U+10FFFF. It then maps each value: raw bytes are written back
 * unchanged, listed specials expand to up to three characters, capital sigma depends on its
 * neighbours, and everything else uses a binary search in sorted case ranges. The tables come from
 * the included file, and a static_assert keeps the case ranges sorted and disjoint, which the
 * search depends on.
 */
#include "lib/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vantro::utf8 {

// On failure, length is the number of bytes that formed a valid prefix, at least 1, so the next
// call starts at the offending byte. Trace: "E2 82" at the end of text: the second byte passes,
// the third is missing, giving {0, 2, false}.
Decoded decode(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    // C0, C1, lone continuation bytes 80..BF and F5..FF fall through to the invalid one-byte
    // result.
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
        // Only the second byte has a range narrowed by the lead; later bytes accept any
        // continuation.
        unsigned char low = i == 1 ? second_low : 0x80;
        unsigned char high = i == 1 ? second_high : 0xBF;
        // Trace: "E0 80" stops at i = 1 because 80 is below A0, giving {0, 1, false}; the 80 then
        // decodes as a separate invalid unit.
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
constexpr CaseRange pairs(char32_t first, char32_t last) {
    return {first, last, Mapping::Pairs, 1};
}

// Characters whose lower form is listed explicitly as up to three code points; length says how
// many are used.
struct SpecialLower {
    char32_t code_point;
    char32_t lower[3];
    std::size_t length;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "lib/utf8_case_tables.inc"

constexpr bool ranges_sorted() {
    for (std::size_t i = 0; i < std::size(kCaseRanges); ++i) {
        if (kCaseRanges[i].first > kCaseRanges[i].last) return false;
        if (i > 0 && kCaseRanges[i].first <= kCaseRanges[i - 1].last) return false;
    }
    return true;
}
static_assert(ranges_sorted(), "case ranges must be sorted and disjoint");

// upper_bound finds the first range starting after c, so the range before it is the only
// candidate. In a Pairs range starting at F, F maps to F+1, F+1 stays, and F+2 maps to F+3.
char32_t simple_lower(char32_t c) {
    const CaseRange* end = std::end(kCaseRanges);
    const CaseRange* range = std::upper_bound(std::begin(kCaseRanges), end, c,
                                              [](char32_t value, const CaseRange& r) { return value < r.first; });
    if (range == std::begin(kCaseRanges)) return c;
    --range;
    if (c > range->last) return c;
    if (range->mapping == Mapping::Pairs) return (c - range->first) % 2 == 0 ? c + 1 : c;
    // Offset ranges add delta, which may be negative.
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + range->delta);
}

// Same search as simple_lower, so these tables must also be sorted and disjoint.
template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
    const CodeRange* range = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                              [](char32_t value, const CodeRange& r) { return value < r.first; });
    return range != std::begin(ranges) && c <= std::prev(range)->last;
}

const SpecialLower* special_lower(char32_t c) {
    for (const SpecialLower& special : kSpecialLowers)
        if (special.code_point == c) return &special;
    return nullptr;
}

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;

// A capital sigma becomes final when a cased letter precedes it and none
// follows, looking past case-ignorable characters in both directions.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
    bool letter_before = false;
    // Walks back from at-1 past case-ignorable characters; the first other character decides, and
    // the start of text means no letter before.
    for (std::size_t i = at; i-- > 0;) {
        if (in_ranges(kCaseIgnorableRanges, text[i])) continue;
        letter_before = in_ranges(kCasedRanges, text[i]);
        break;
    }
    if (!letter_before) return false;
    // The first non-ignorable character after decides; reaching the end means final. Cased letter,
    // sigma, end gives final; cased letter, sigma, cased letter gives small.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (in_ranges(kCaseIgnorableRanges, text[i])) continue;
        return !in_ranges(kCasedRanges, text[i]);
    }
    return true;
}

// Invalid bytes are carried through as the values 0x110000 + byte.
constexpr char32_t kRawByte = 0x110000;

}  // namespace

// Each invalid unit from decode, one to three bytes, becomes a single U+FFFD. "E2 82 41" yields
// U+FFFD then "A".
std::string replace_invalid(std::string_view text) {
    std::string out;
    // Only a hint: a one-byte invalid unit grows to three bytes.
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
    // Never more values than bytes: each character takes at least one byte, and each raw byte
    // gives one value.
    characters.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decode(text, at);
        if (d.valid) {
            characters.push_back(d.code_point);
        } else {
            // Bytes are pushed one by one so that each is written back exactly as it was.
            for (std::size_t i = 0; i < d.length; ++i)
                characters.push_back(kRawByte + static_cast<unsigned char>(text[at + i]));
        }
        at += d.length;
    }

    std::string out;
    out.reserve(text.size());
    // The whole sequence is decoded first because sigma needs context on both sides.
    for (std::size_t i = 0; i < characters.size(); ++i) {
        char32_t c = characters[i];
        // Raw bytes go out unchanged, so invalid input is kept, not repaired.
        if (c >= kRawByte) {
            out.push_back(static_cast<char>(c - kRawByte));
        } else if (const SpecialLower* special = special_lower(c)) {
            for (std::size_t k = 0; k < special->length; ++k) append(out, special->lower[k]);
        } else if (c == kCapitalSigma) {
            append(out, is_final_sigma(characters, i) ? kFinalSigma : kSmallSigma);
        } else {
            append(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace vantro::utf8
