#pragma once
// The validator behind utf8::is_valid, inline for the JSON reader, which
// checks every string it reads: the ASCII that makes up most text is skipped
// there without a call.
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantro::utf8 {

namespace validation {
// From the first byte that is not ASCII.
bool rest_is_valid(const unsigned char* p, const unsigned char* end);
}  // namespace validation

inline bool is_valid_inline(const char* begin, const char* end_of_text) {
    auto p = reinterpret_cast<const unsigned char*>(begin);
    const auto end = reinterpret_cast<const unsigned char*>(end_of_text);
#if defined(__SSE2__)
    while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) p += 16;
#endif
    while (p != end && *p < 0x80) ++p;
    return p == end || validation::rest_is_valid(p, end);
}

}  // namespace vantro::utf8
