#pragma once
// Shared by the JSON reader and writer: the bytes that end a plain run inside
// a string, found several at a time. Inline because both loops live on it.
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantro::json::scan {

// Bytes that end a plain run inside a string, and that the writer escapes:
// quote, backslash and the control characters.
inline constexpr std::array<bool, 256> kStringSpecial = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// The first special byte in [p, end), or end. Sixteen bytes at a time where
// the processor allows, eight otherwise.
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
            _mm_cmpeq_epi8(_mm_max_epu8(chunk, last_control), last_control));
        if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        // Exact for "some byte is zero / below 0x20", which is all that is asked here.
        if (((word - ones * 0x20) | (quote - ones) | (backslash - ones)) & ~word & highs) break;
        p += 8;
    }
#endif
    while (p != end && !kStringSpecial[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

}  // namespace vantro::json::scan
