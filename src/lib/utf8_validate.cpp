#include "lib/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "lib/utf8_validate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace vantro::utf8 {
namespace {

// The portable path is a small automaton whose states are bit offsets: the
// row of a byte holds, at each state's offset, the state that follows, so a
// byte costs one load and one shift. With SSSE3, sixteen bytes are classified
// at once by table lookups on the nibbles of each byte and of its
// predecessors (Keiser and Lemire, "Validating UTF-8 In Less Than One
// Instruction Per Byte").
enum Utf8State : unsigned {
    kUtf8Error = 0,  // absorbing: no row sets bits at offset 0
    kUtf8Accept = 6,
    kUtf8Need1 = 12,
    kUtf8Need2 = 18,
    kUtf8Need3 = 24,
    kUtf8AfterE0 = 30,  // second byte A0..BF (no overlong forms)
    kUtf8AfterED = 36,  // second byte 80..9F (no surrogates)
    kUtf8AfterF0 = 42,  // second byte 90..BF
    kUtf8AfterF4 = 48,  // second byte 80..8F (nothing above U+10FFFF)
};

constexpr std::array<std::uint64_t, 256> kUtf8Rows = [] {
    std::array<std::uint64_t, 256> rows{};
    const auto on = [&rows](int first, int last, unsigned state, unsigned next) {
        for (int byte = first; byte <= last; ++byte) rows[byte] |= std::uint64_t{next} << state;
    };
    on(0x00, 0x7F, kUtf8Accept, kUtf8Accept);
    on(0xC2, 0xDF, kUtf8Accept, kUtf8Need1);
    on(0xE0, 0xE0, kUtf8Accept, kUtf8AfterE0);
    on(0xE1, 0xEC, kUtf8Accept, kUtf8Need2);
    on(0xED, 0xED, kUtf8Accept, kUtf8AfterED);
    on(0xEE, 0xEF, kUtf8Accept, kUtf8Need2);
    on(0xF0, 0xF0, kUtf8Accept, kUtf8AfterF0);
    on(0xF1, 0xF3, kUtf8Accept, kUtf8Need3);
    on(0xF4, 0xF4, kUtf8Accept, kUtf8AfterF4);
    on(0x80, 0xBF, kUtf8Need1, kUtf8Accept);
    on(0x80, 0xBF, kUtf8Need2, kUtf8Need1);
    on(0x80, 0xBF, kUtf8Need3, kUtf8Need2);
    on(0xA0, 0xBF, kUtf8AfterE0, kUtf8Need1);
    on(0x80, 0x9F, kUtf8AfterED, kUtf8Need1);
    on(0x90, 0xBF, kUtf8AfterF0, kUtf8Need2);
    on(0x80, 0x8F, kUtf8AfterF4, kUtf8Need2);
    return rows;
}();

bool is_utf8_portable(const unsigned char* p, const unsigned char* end) {
    std::uint64_t state = kUtf8Accept;
    for (; p != end; ++p) state = (kUtf8Rows[*p] >> state) & 63;
    return state == kUtf8Accept;
}

#if defined(__x86_64__)
#define VANTRO_UTF8_SSSE3 1

struct Utf8Blocks {
    __m128i error = _mm_setzero_si128();
    __m128i previous = _mm_setzero_si128();
    __m128i previous_incomplete = _mm_setzero_si128();
};

__attribute__((target("ssse3"))) inline void check_utf8_block(Utf8Blocks& blocks, __m128i input) {
    constexpr char too_short = 1 << 0;       // lead or ASCII followed by lead or ASCII
    constexpr char too_long = 1 << 1;        // ASCII followed by continuation
    constexpr char overlong_3 = 1 << 2;      // E0 80..9F
    constexpr char too_large = 1 << 3;       // F4 90..BF, F5..FF
    constexpr char surrogate = 1 << 4;       // ED A0..BF
    constexpr char overlong_2 = 1 << 5;      // C0..C1
    constexpr char too_large_1000 = 1 << 6;  // F5..FF 80..8F
    constexpr char overlong_4 = 1 << 6;      // F0 80..8F
    constexpr char two_continuations = static_cast<char>(1 << 7);
    constexpr char carry = too_short | too_long | two_continuations;
    constexpr char large = carry | too_large | too_large_1000;

    const __m128i nibble = _mm_set1_epi8(0x0F);
    if (_mm_movemask_epi8(input) == 0) {
        blocks.error = _mm_or_si128(blocks.error, blocks.previous_incomplete);
        blocks.previous = input;
        return;
    }
    const __m128i prev1 = _mm_alignr_epi8(input, blocks.previous, 15);
    const __m128i byte_1_high = _mm_shuffle_epi8(
        _mm_setr_epi8(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
                      two_continuations, two_continuations, two_continuations, two_continuations,
                      too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
                      too_short | too_large | too_large_1000 | overlong_4),
        _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
    const __m128i byte_1_low = _mm_shuffle_epi8(
        _mm_setr_epi8(carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry,
                      carry | too_large, large, large, large, large, large, large, large, large,
                      large | surrogate, large, large),
        _mm_and_si128(prev1, nibble));
    const __m128i byte_2_high = _mm_shuffle_epi8(
        _mm_setr_epi8(too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
                      too_long | overlong_2 | two_continuations | overlong_3 | too_large_1000 | overlong_4,
                      too_long | overlong_2 | two_continuations | overlong_3 | too_large,
                      too_long | overlong_2 | two_continuations | surrogate | too_large,
                      too_long | overlong_2 | two_continuations | surrogate | too_large,
                      too_short, too_short, too_short, too_short),
        _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
    const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);

    // Third and fourth bytes of a sequence must be continuations: expected
    // there, "two continuations" is no fault.
    const __m128i prev2 = _mm_alignr_epi8(input, blocks.previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, blocks.previous, 13);
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i expected = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    blocks.error = _mm_or_si128(blocks.error, _mm_xor_si128(expected, special));

    // A sequence cut off by the end of the block.
    const char all = static_cast<char>(0xFF);
    blocks.previous_incomplete = _mm_subs_epu8(
        input, _mm_setr_epi8(all, all, all, all, all, all, all, all, all, all, all, all, all,
                             static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1)));
    blocks.previous = input;
}

__attribute__((target("ssse3"))) bool is_utf8_ssse3(const unsigned char* p, const unsigned char* end) {
    Utf8Blocks blocks;
    for (; end - p >= 16; p += 16) check_utf8_block(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (p != end) {
        unsigned char tail[16];
        std::memset(tail, ' ', sizeof tail);
        std::memcpy(tail, p, static_cast<std::size_t>(end - p));
        check_utf8_block(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
    }
    const __m128i error = _mm_or_si128(blocks.error, blocks.previous_incomplete);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}
#endif

using Bytes = const unsigned char*;

Bytes bytes_of(std::string_view text) { return reinterpret_cast<Bytes>(text.data()); }

}  // namespace

bool is_valid(std::string_view text) { return is_valid_inline(text.data(), text.data() + text.size()); }

namespace validation {

bool rest_is_valid(const unsigned char* p, const unsigned char* end) {
#if defined(VANTRO_UTF8_SSSE3)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return is_utf8_ssse3(p, end);
#endif
    return is_utf8_portable(p, end);
}

bool portable(std::string_view text) { return is_utf8_portable(bytes_of(text), bytes_of(text) + text.size()); }

std::optional<bool> vectorised([[maybe_unused]] std::string_view text) {
#if defined(VANTRO_UTF8_SSSE3)
    if (__builtin_cpu_supports("ssse3")) return is_utf8_ssse3(bytes_of(text), bytes_of(text) + text.size());
#endif
    return std::nullopt;
}

}  // namespace validation
}  // namespace vantro::utf8
