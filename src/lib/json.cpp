/*
 * Provides the JSON object container, a reader and a writer. Object keeps its members in insertion
 * order in a vector. Once it has more than sixteen members, it also keeps a hash index of their
 * positions, and lookups consult that instead of scanning; each change either extends the index or
 * rebuilds it. The reader walks the text by recursive descent and gathers the elements and members
 * of open containers on shared stacks. It checks each string's UTF-8 when the string closes and
 * can hand consumed text to a release callback. The writer emits compact or pretty text,
 * optionally in pieces of about a megabyte passed to a sink that can stop the writing.
 */
#include "lib/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace vantro::json {
namespace {

// Objects up to this many members are searched by scanning; larger ones get
// a hash index.
constexpr std::size_t kIndexThreshold = 16;
// The largest size_t, returned by scan and lookup when no member has the key; no vector position
// can reach it.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Shared by lookup and insert, so the probe sequence for a key starts at the same slot in both.
std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// ---------------------------------------------------------------------------
// Object

// Open addressing with linear probing; a slot holds a member position plus
// one, zero when empty. At most half the slots are used.
struct Object::Index {
    // Its size is a power of two, so mask() replaces a modulo. Values are positions plus one, so a
    // zero slot means empty.
    std::vector<std::uint32_t> slots;

    // Starts at 32 slots and doubles until the slots are at least twice the members. For 40
    // members: 32 is below 80, so 64; 64 is below 80, so 128.
    explicit Index(std::size_t members) {
        std::size_t capacity = 32;
        while (capacity < members * 2) capacity *= 2;
        slots.assign(capacity, 0);
    }

    // Correct only because the slot count is a power of two: 128 slots give mask 127.
    std::size_t mask() const { return slots.size() - 1; }

    // Probes forward from the key's hash slot, wrapping through the mask. An empty slot proves the
    // key absent. The loop ends because construction and has_room_for keep at least half the slots
    // empty.
    std::size_t lookup(const std::vector<Member>& members, std::string_view key) const {
        for (std::size_t slot = hash_key(key) & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t entry = slots[slot];
            if (entry == 0) return kNotFound;
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    // Inserts position unless its key is present; returns the position that holds the key.
    std::size_t insert(const std::vector<Member>& members, std::size_t position) {
        const std::string_view key = members[position].key;
        for (std::size_t slot = hash_key(key) & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t entry = slots[slot];
            if (entry == 0) {
                slots[slot] = static_cast<std::uint32_t>(position + 1);
                return position;
            }
            // An earlier member with the same key stops the probe, so the first occurrence keeps
            // the slot; merge_duplicates uses the returned holder to find where to fold a repeat.
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    // Holds the load factor at one half or below. With 128 slots, up to 64 members fit before set
    // rebuilds the index larger.
    bool has_room_for(std::size_t members) const { return members * 2 <= slots.size(); }
};

Object::Object() = default;

// Goes through set, so a key given twice keeps its first position and takes the later value.
Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const Member& member : members) set(member.key, member.value);
}

// Gives the copy its own index. The positions in it stay valid because the members are copied in
// the same order.
Object::Object(const Object& other)
    : members_(other.members_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Object::Object(Object&&) noexcept = default;

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        members_ = other.members_;
        index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
}

Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
void Object::reserve(std::size_t count) { members_.reserve(count); }

// Linear search that returns the first matching position; used while no index exists.
std::size_t Object::scan(std::string_view key) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].key == key) return i;
    return kNotFound;
}

// Drops the index once the object has sixteen or fewer members. Otherwise it builds a fresh index
// sized for the current count and inserts every position in order.
void Object::rebuild_index() {
    if (members_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    index_ = std::make_unique<Index>(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) index_->insert(members_, i);
}

// Builds the index lazily the first time an unindexed object above the threshold is searched, for
// example after begin() dropped it. The const find cannot do this and scans instead.
std::size_t Object::locate(std::string_view key) {
    if (!index_ && members_.size() > kIndexThreshold) rebuild_index();
    return index_ ? index_->lookup(members_, key) : scan(key);
}

// Uses the index when present. A large object whose index was dropped is scanned linearly until a
// non-const lookup rebuilds it.
const Value* Object::find(std::string_view key) const {
    const std::size_t position = index_ ? index_->lookup(members_, key) : scan(key);
    return position == kNotFound ? nullptr : &members_[position].value;
}

Value* Object::find(std::string_view key) {
    const std::size_t position = locate(key);
    return position == kNotFound ? nullptr : &members_[position].value;
}

// An existing key has its value replaced in place and keeps its position; a new key is appended.
Value& Object::set(std::string key, Value value) {
    const std::size_t position = locate(key);
    if (position != kNotFound) {
        members_[position].value = std::move(value);
        return members_[position].value;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    // An existing index takes the new position directly while it has room. Otherwise the index is
    // rebuilt, or created the moment the object passes sixteen members. For example, the
    // seventeenth member gets 64 slots, since 32 is below 34.
    if (index_ && index_->has_room_for(members_.size()))
        index_->insert(members_, members_.size() - 1);
    else if (members_.size() > kIndexThreshold)
        rebuild_index();
    return members_.back().value;
}

// An existing key costs one lookup. A missing key is appended with a default Value through set,
// which searches again.
Value& Object::operator[](std::string_view key) {
    const std::size_t position = locate(key);
    if (position != kNotFound) return members_[position].value;
    return set(std::string(key), Value());
}

// Removing a member shifts every later member down one position, so the index is rebuilt rather
// than patched. The rebuild also drops it when the count falls to sixteen.
bool Object::erase(std::string_view key) {
    const std::size_t position = locate(key);
    if (position == kNotFound) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
    if (index_) rebuild_index();
    return true;
}

// Folds repeated keys into the first member with that key, which ends up with the last value, then
// compacts the vector in first-occurrence order. Example: a=1, b=2, a=3 becomes a=3, b=2.
void Object::merge_duplicates() {
    const std::size_t count = members_.size();
    // Allocated only at the first duplicate, so an object without repeats pays for no flag vector.
    std::vector<bool> merged;
    const auto merge = [&](std::size_t into, std::size_t from) {
        members_[into].value = std::move(members_[from].value);
        if (merged.empty()) merged.resize(count);
        merged[from] = true;
    };
    if (count <= kIndexThreshold) {
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if ((merged.empty() || !merged[j]) && members_[j].key == members_[i].key) {
                    merge(j, i);
                    break;
                }
    } else {
        // Index insert returns the earlier holder of a key, so each repeat is found within one
        // probe sequence. When nothing merges, this index is kept as built.
        index_ = std::make_unique<Index>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t holder = index_->insert(members_, i);
            if (holder != i) merge(holder, i);
        }
    }
    if (merged.empty()) return;
    // Stable compaction: each surviving member moves down over the merged ones and keeps its
    // relative order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!merged[i]) {
            if (kept != i) members_[kept] = std::move(members_[i]);
            ++kept;
        }
    members_.resize(kept);
    // Compaction moved positions, so the index built above no longer matches and is rebuilt or
    // dropped.
    rebuild_index();
}

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
// Handing out mutable members may change keys, so the index is dropped.
std::vector<Member>::iterator Object::begin() {
    index_.reset();
    return members_.begin();
}
// Calling end() separately also drops the index. A loop over a mutable Object therefore leaves it
// unindexed until the next non-const lookup.
std::vector<Member>::iterator Object::end() {
    index_.reset();
    return members_.end();
}
const std::vector<Member>& Object::members() const { return members_; }

// Compares the member vectors element by element, so the same members in a different order are
// unequal.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// Returns 0.0 for every non-numeric kind. Integers beyond 2^53 may round to the nearest double.
double Value::to_double() const {
    switch (kind()) {
        case Kind::Unsigned: return static_cast<double>(as_unsigned());
        case Kind::Signed: return static_cast<double>(as_signed());
        case Kind::Double: return as_double();
        default: return 0.0;
    }
}

std::string ParseError::detail() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---------------------------------------------------------------------------
// Reader
//
// A recursive-descent reader whose fault descriptions and positions follow a
// common convention: a fault found by looking at the next character reports
// that character's position, a fault found after taking a character reports
// the taken character's position, and at the end of the text the position of
// the last character. Columns count bytes; a position right after a line feed
// is column 0 of the next line.

namespace {

// Checked before each bracket or brace is entered, so at most this many containers are open at
// once.
constexpr int kMaxDepth = kMaxNesting;

// Only the four JSON whitespace characters count; other bytes such as form feed end the skipping.
constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte; hex4 masks it and reports the fault after reading all four.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point as one to four bytes chosen by its range. For example, U+00E9 gives
// 0xC0|3 = C3 and 0x80|0x29 = A9. Callers pass no surrogates and nothing above U+10FFFF.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Bytes that end a plain run inside a string, and that the writer escapes:
// quote, backslash and the control characters.
constexpr std::array<bool, 256> kStringSpecial = [] {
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
    // The three comparisons flag quote, backslash and bytes up to 0x1F in all sixteen lanes at
    // once.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A byte is a control character when max(byte, 0x1F) equals 0x1F. This stands in for an
        // unsigned less-or-equal test that SSE2 lacks.
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
            _mm_cmpeq_epi8(_mm_max_epu8(chunk, last_control), last_control));
        // The lowest set bit of the mask is the first special byte of the sixteen.
        if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // A flagged word only breaks out to the bytewise loop below, which finds the exact byte. That
    // loop also covers the tail of fewer than eight bytes.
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

// UTF-8 validation. The portable path is a small automaton whose states are
// bit offsets: the row of a byte holds, at each state's offset, the state
// that follows, so a byte costs one load and one shift. With SSSE3, sixteen
// bytes are classified at once by table lookups on the nibbles of each byte
// and of its predecessors (Keiser and Lemire, "Validating UTF-8 In Less Than
// One Instruction Per Byte").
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

// Each row packs, for every state, the 6-bit next state at that state's bit offset. Byte and state
// pairs not listed leave zero, which is kUtf8Error. Nine states at offsets up to 48 fit in 64
// bits.
constexpr std::array<std::uint64_t, 256> kUtf8Rows = [] {
    std::array<std::uint64_t, 256> rows{};
    const auto on = [&rows](int first, int last, unsigned state, unsigned next) {
        for (int byte = first; byte <= last; ++byte) rows[byte] |= std::uint64_t{next} << state;
    };
    on(0x00, 0x7F, kUtf8Accept, kUtf8Accept);
    // C0, C1 and F5 to FF get no entry at all. C0 and C1 begin only overlong forms and F5 and
    // above lie beyond U+10FFFF, so all of these fail from the accept state.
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

// Example E2 82 AC: Accept goes to Need2, then Need1, then Accept, so the text is valid. Ending in
// any other state rejects a sequence cut off at the end. The mask 63 extracts one 6-bit field.
bool is_utf8_portable(const unsigned char* p, const unsigned char* end) {
    std::uint64_t state = kUtf8Accept;
    for (; p != end; ++p) state = (kUtf8Rows[*p] >> state) & 63;
    return state == kUtf8Accept;
}

#if defined(__x86_64__)
#define VANTRO_JSON_SSSE3 1

// Carried from block to block: accumulated error flags, the previous block for lookbehind, and the
// bytes at its end that began a sequence needing more.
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
    // An all-ASCII block cannot continue a sequence. An incomplete sequence at the end of the
    // previous block therefore becomes an error, and the table lookups are skipped.
    if (_mm_movemask_epi8(input) == 0) {
        blocks.error = _mm_or_si128(blocks.error, blocks.previous_incomplete);
        blocks.previous = input;
        return;
    }
    // Each lane gets its predecessor byte; the first lane takes the last byte of the previous
    // block.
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
    // A fault stands only where the three lookups agree on a bit: the predecessor's high nibble,
    // its low nibble and this byte's high nibble.
    const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);

    // Third and fourth bytes of a sequence must be continuations: expected
    // there, "two continuations" is no fault.
    const __m128i prev2 = _mm_alignr_epi8(input, blocks.previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, blocks.previous, 13);
    // Saturating subtraction leaves the high bit set only where the byte two back is E0 or above,
    // or the byte three back is F0 or above. Those lanes are due to hold a third or fourth byte.
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i expected = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    // XOR cancels a two-continuations flag where a continuation was due. The flag stays an error
    // where none was due, and a due continuation that is missing becomes one.
    blocks.error = _mm_or_si128(blocks.error, _mm_xor_si128(expected, special));

    // A sequence cut off by the end of the block.
    const char all = static_cast<char>(0xFF);
    // Leaves a non-zero byte only where the last byte is C0 or above, the second last E0 or above,
    // or the third last F0 or above. Each of these is a lead whose sequence runs past the block.
    blocks.previous_incomplete = _mm_subs_epu8(
        input, _mm_setr_epi8(all, all, all, all, all, all, all, all, all, all, all, all, all,
                             static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1)));
    blocks.previous = input;
}

__attribute__((target("ssse3"))) bool is_utf8_ssse3(const unsigned char* p, const unsigned char* end) {
    Utf8Blocks blocks;
    for (; end - p >= 16; p += 16) check_utf8_block(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (p != end) {
        // Pads with spaces, which are ASCII and continue no sequence, so the partial last block
        // goes through the same check. A lead cut off there is flagged.
        unsigned char tail[16];
        std::memset(tail, ' ', sizeof tail);
        std::memcpy(tail, p, static_cast<std::size_t>(end - p));
        check_utf8_block(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
    }
    const __m128i error = _mm_or_si128(blocks.error, blocks.previous_incomplete);
    // Valid only when every lane of the errors, including an unfinished final sequence, is zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// Whether [p, end) is well-formed UTF-8; leading ASCII is skipped in bulk.
bool is_utf8(const char* text, const char* text_end) {
    auto p = reinterpret_cast<const unsigned char*>(text);
    const auto end = reinterpret_cast<const unsigned char*>(text_end);
#if defined(__SSE2__)
    while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) p += 16;
#endif
    while (p != end && *p < 0x80) ++p;
    if (p == end) return true;
#if defined(VANTRO_JSON_SSSE3)
    // The processor check runs once, on the first call, as a static local.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return is_utf8_ssse3(p, end);
#endif
    return is_utf8_portable(p, end);
}

}  // namespace

// Holds one parse. p_ is the cursor and kept_ marks the text not yet released. The elements_ and
// members_ stacks serve every nesting level. Each reading method returns false after recording
// error_, and every caller passes that false straight up.
class Reader {
public:
    explicit Reader(std::string_view text, const Release* release = nullptr)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), release_(release), kept_(begin_) {}

    // Only whitespace may follow the single top-level value; anything else fails at that
    // character.
    std::expected<Value, ParseError> run() {
        Value result;
        if (!value(result)) return std::unexpected(std::move(error_));
        skip_space();
        if (p_ != end_) {
            fail_peek("trailing characters");
            return std::unexpected(std::move(error_));
        }
        return result;
    }

private:
    // The line is counted from what is still kept: released text was
    // counted when it was released.
    bool fail_at(std::size_t index, const char* description) {
        const std::string_view kept(kept_, static_cast<std::size_t>(begin_ + index - kept_));
        const std::size_t last_feed = kept.rfind('\n');
        std::size_t line_start;
        error_.line = 1 + lines_released_;
        if (last_feed != std::string_view::npos) {
            line_start = static_cast<std::size_t>(kept_ - begin_) + last_feed + 1;
            error_.line += static_cast<std::size_t>(std::count(kept_, kept_ + last_feed + 1, '\n'));
        } else {
            // With no feed in the kept text, the line began after the last released feed, or at
            // the start of the text.
            line_start = last_released_feed_ == nullptr ? 0 : static_cast<std::size_t>(last_released_feed_ + 1 - begin_);
        }
        error_.description = description;
        error_.column = index - line_start;
        return false;
    }

    // Between two elements: hands text that will not be looked at again to
    // the caller, a megabyte or more at a time.
    void release_read_text() {
        // Runs after each element or member, and acts only once a mebibyte or more has been read
        // since the last release, so the callback runs rarely.
        if (release_ == nullptr || p_ - kept_ < (std::ptrdiff_t{1} << 20)) return;
        const std::string_view done(kept_, static_cast<std::size_t>(p_ - kept_));
        // The feeds counted here and the last one remembered let fail_at compute lines and columns
        // without the released text.
        lines_released_ += static_cast<std::size_t>(std::count(done.begin(), done.end(), '\n'));
        if (const std::size_t feed = done.rfind('\n'); feed != std::string_view::npos) last_released_feed_ = kept_ + feed;
        (*release_)(p_);
        kept_ = p_;
    }
    // At the character not yet taken (or the last one at the end of the text).
    bool fail_peek(const char* description) {
        // Adds one, so the column is the next character's 1-based position. At the end of the text
        // it clamps to the length, which names the last character.
        const std::size_t length = static_cast<std::size_t>(end_ - begin_);
        return fail_at(std::min(length, static_cast<std::size_t>(p_ - begin_) + 1), description);
    }
    // At the last character taken.
    bool fail_taken(const char* description) { return fail_at(static_cast<std::size_t>(p_ - begin_), description); }

    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

    // Dispatches on the first non-space character. Literals, strings, containers and a minus sign
    // are stepped over here; a leading digit is left for number() to read.
    bool value(Value& out) {
        skip_space();
        if (p_ == end_) return fail_peek("EOF while parsing a value");
        switch (*p_) {
            case 'n':
                ++p_;
                if (!ident("ull")) return false;
                out = Value(nullptr);
                return true;
            case 't':
                ++p_;
                if (!ident("rue")) return false;
                out = Value(true);
                return true;
            case 'f':
                ++p_;
                if (!ident("alse")) return false;
                out = Value(false);
                return true;
            case '-':
                ++p_;
                return number(out, false);
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                return number(out, true);
            case '"': {
                ++p_;
                std::string text;
                if (!string(text)) return false;
                out = Value(std::move(text));
                return true;
            }
            case '[':
                // Failing when depth_ has reached the limit accepts exactly kMaxDepth nested
                // containers.
                if (depth_ == kMaxDepth) return fail_peek("recursion limit exceeded");
                ++depth_;
                ++p_;
                if (!array(out)) return false;
                --depth_;
                return true;
            case '{':
                if (depth_ == kMaxDepth) return fail_peek("recursion limit exceeded");
                ++depth_;
                ++p_;
                if (!object(out)) return false;
                --depth_;
                return true;
            default:
                return fail_peek("expected value");
        }
    }

    // Compares the rest of a literal byte by byte. A wrong byte has already been taken, so the
    // fault names it; "nul" at the end of the text reports EOF instead.
    bool ident(const char* rest) {
        for (; *rest != '\0'; ++rest) {
            if (p_ == end_) return fail_taken("EOF while parsing a value");
            if (*p_++ != *rest) return fail_taken("expected ident");
        }
        return true;
    }

    // Elements are pushed onto the shared elements_ stack above base, its height on entry, so
    // nested arrays push above them. On close, exactly this array's elements are moved out and the
    // stack is cut back to base.
    bool array(Value& out) {
        skip_space();
        if (p_ == end_) return fail_peek("EOF while parsing a list");
        const std::size_t base = elements_.size();
        if (*p_ != ']') {
            for (;;) {
                Value element;
                if (!value(element)) return false;
                elements_.push_back(std::move(element));
                release_read_text();
                skip_space();
                if (p_ == end_) return fail_peek("EOF while parsing a list");
                if (*p_ == ']') break;
                if (*p_ != ',') return fail_peek("expected `,` or `]`");
                ++p_;
                skip_space();
                if (p_ == end_) return fail_peek("EOF while parsing a value");
                if (*p_ == ']') return fail_peek("trailing comma");
            }
        }
        // Steps over the closing bracket, which either broke the loop or made the array empty.
        ++p_;
        Array array;
        array.reserve(elements_.size() - base);
        std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), std::back_inserter(array));
        elements_.resize(base);
        out = Value(std::move(array));
        return true;
    }

    // Works like array with members_: this object's members sit above base, and the stack is cut
    // back to base when it closes.
    bool object(Value& out) {
        skip_space();
        if (p_ == end_) return fail_peek("EOF while parsing an object");
        const std::size_t base = members_.size();
        if (*p_ != '}') {
            for (;;) {
                // On the first pass p_ is at a non-space character checked above; later passes
                // arrive after skip_space and the end check.
                if (*p_ != '"') return fail_peek("key must be a string");
                ++p_;
                std::string key;
                if (!string(key)) return false;
                skip_space();
                if (p_ == end_) return fail_peek("EOF while parsing an object");
                if (*p_ != ':') return fail_peek("expected `:`");
                ++p_;
                Value member;
                if (!value(member)) return false;
                members_.push_back(Member{std::move(key), std::move(member)});
                release_read_text();
                skip_space();
                if (p_ == end_) return fail_peek("EOF while parsing an object");
                if (*p_ == '}') break;
                if (*p_ != ',') return fail_peek("expected `,` or `}`");
                ++p_;
                skip_space();
                if (p_ == end_) return fail_peek("EOF while parsing a value");
                if (*p_ == '}') return fail_peek("trailing comma");
            }
        }
        ++p_;
        Object object;
        object.members_.reserve(members_.size() - base);
        std::move(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(),
                  std::back_inserter(object.members_));
        members_.resize(base);
        // Repeated keys in the text collapse here, with the first position and the last value.
        object.merge_duplicates();
        out = Value(std::move(object));
        return true;
    }

    // After the opening quote; leaves p_ after the closing one.
    bool string(std::string& out) {
        // start marks the whole raw string for the UTF-8 check; run marks the plain stretch not
        // yet copied.
        const char* const start = p_;
        const char* run = p_;
        bool escaped = false;
        for (;;) {
            p_ = find_special(p_, end_);
            if (p_ == end_) return fail_taken("EOF while parsing a string");
            const char c = *p_;
            if (c == '"') {
                // Escapes decode to whole characters, so checking the raw
                // text checks the result. Malformed UTF-8 is reported only
                // once the string is complete.
                if (!is_utf8(start, p_)) {
                    ++p_;
                    // Reported at the closing quote, after the whole string has been scanned.
                    return fail_taken("invalid unicode code point");
                }
                const auto length = static_cast<std::size_t>(p_ - run);
                // Without escapes the string is copied straight from the text in one assign. With
                // escapes, only the final plain run is appended to scratch_.
                if (escaped) {
                    scratch_.append(run, length);
                    out.assign(scratch_);
                } else {
                    out.assign(run, length);
                }
                ++p_;
                return true;
            }
            if (c != '\\') {
                ++p_;
                // find_special stops only at a quote, a backslash or a control byte, so reaching
                // here means a raw control byte.
                return fail_taken("control character (\\u0000-\\u001F) found while parsing a string");
            }
            // Strings with escapes are decoded into a buffer that keeps its
            // capacity, then copied once at their exact size.
            if (!escaped) scratch_.clear();
            scratch_.append(run, static_cast<std::size_t>(p_ - run));
            escaped = true;
            ++p_;
            if (!escape(scratch_)) return false;
            run = p_;
        }
    }

    // After the backslash.
    bool escape(std::string& out) {
        // p_ moves past the escape letter before the switch, so fail_taken names a bad letter
        // itself.
        if (p_ == end_) return fail_taken("EOF while parsing a string");
        switch (*p_++) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': return unicode_escape(out);
            default: return fail_taken("invalid escape");
        }
    }

    // With fewer than four bytes left, p_ jumps to the end, so the EOF fault names the last
    // character. Otherwise all four digits are read before judging and a bad one is reported at
    // the fourth. Masking with 0xF keeps -1 out of n. Example: "00e9" gives 0xE9.
    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) {
            p_ = end_;
            return fail_taken("EOF while parsing a string");
        }
        std::uint32_t n = 0;
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(p_[i]);
            valid = valid && digit >= 0;
            n = (n << 4) | static_cast<std::uint32_t>(digit & 0xF);
        }
        p_ += 4;
        if (!valid) return fail_taken("invalid escape");
        out = n;
        return true;
    }

    // After "\u".
    bool unicode_escape(std::string& out) {
        std::uint32_t first = 0;
        if (!hex4(first)) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) return fail_taken("lone leading surrogate in hex escape");
        if (first < 0xD800 || first > 0xDBFF) {
            append_utf8(out, first);
            return true;
        }
        for (const char expected : {'\\', 'u'}) {
            if (p_ == end_) return fail_taken("EOF while parsing a string");
            if (*p_++ != expected) return fail_taken("unexpected end of hex escape");
        }
        std::uint32_t second = 0;
        if (!hex4(second)) return false;
        if (second < 0xDC00 || second > 0xDFFF) return fail_taken("lone leading surrogate in hex escape");
        append_utf8(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
        return true;
    }

    // At the first digit, after a minus sign when negative.
    bool number(Value& out, bool positive) {
        // Includes the minus sign, so from_chars can later parse the whole literal in one call.
        const char* literal = positive ? p_ : p_ - 1;
        if (p_ == end_) return fail_taken("EOF while parsing a value");
        const char first = *p_++;
        std::uint64_t significand = 0;
        bool fits = true;       // the integer digits fit in 64 bits
        bool all_zero = true;   // every digit of the significand is 0
        std::int64_t int_digits = 0;  // integer digits after leading zeros
        if (first == '0') {
            // A leading zero may not be followed by another digit, so 01 fails at the 1.
            if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<std::uint64_t>(first - '0');
            all_zero = false;
            int_digits = 1;
            while (p_ != end_ && is_digit(*p_)) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                // Stops accumulating once another digit would pass 2^64-1. The remaining digits
                // are still consumed, and the number becomes a double. Example:
                // 18446744073709551616 overflows on its last digit, since 1844674407370955161
                // exceeds (max - 6) / 10.
                if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
                if (fits) significand = significand * 10 + digit;
                ++int_digits;
                ++p_;
            }
        } else {
            return fail_taken("invalid number");
        }

        bool is_float = !fits;
        std::int64_t leading_fraction_zeros = 0;  // for a zero integer part
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_) return fail_peek("EOF while parsing a value");
            if (!is_digit(*p_)) return fail_peek("invalid number");
            while (p_ != end_ && is_digit(*p_)) {
                if (*p_ != '0') all_zero = false;
                else if (all_zero) ++leading_fraction_zeros;
                ++p_;
            }
            is_float = true;
        }
        std::int64_t exponent = 0;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            bool negative_exponent = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative_exponent = *p_++ == '-';
            if (p_ == end_) return fail_taken("EOF while parsing a value");
            const char lead = *p_++;
            if (!is_digit(lead)) return fail_taken("invalid number");
            std::int32_t magnitude = lead - '0';
            while (p_ != end_ && is_digit(*p_)) {
                const int digit = *p_++ - '0';
                if (magnitude > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
                    // An exponent beyond 32 bits: infinity is refused, anything else is zero.
                    if (!all_zero && !negative_exponent) return fail_taken("number out of range");
                    while (p_ != end_ && is_digit(*p_)) ++p_;
                    // An overflowing negative exponent gives a zero with the literal's sign.
                    out = Value(positive ? 0.0 : -0.0);
                    return true;
                }
                magnitude = magnitude * 10 + digit;
            }
            exponent = negative_exponent ? -magnitude : magnitude;
            is_float = true;
        }

        if (!is_float) {
            if (positive) {
                out = Value(significand);
            } else if (significand == 0) {
                // -0 becomes a double so that its sign survives.
                out = Value(-0.0);
            } else if (significand <= (std::uint64_t{1} << 63)) {
                // Magnitudes up to 2^63 fit a signed integer. Subtracting in unsigned arithmetic
                // avoids negating 2^63 as a signed value.
                out = Value(static_cast<long long>(0 - significand));
            } else {
                // Larger negative magnitudes fall back to a double.
                out = Value(-static_cast<double>(significand));
            }
            return true;
        }

        double result = 0.0;
        const auto [end, error] = std::from_chars(literal, p_, result);
        if (error == std::errc::result_out_of_range) {
            // Either too large or too small for a double: tell them apart by
            // the decimal magnitude.
            const std::int64_t magnitude = all_zero ? 0 : (int_digits > 0 ? int_digits : -leading_fraction_zeros) + exponent;
            if (magnitude > 0) return fail_taken("number out of range");
            result = positive ? 0.0 : -0.0;
        } else if (error != std::errc() || end != p_ || !std::isfinite(result)) {
            // Refuses any other from_chars error, a parse that stops before p_, or a non-finite
            // result.
            return fail_taken("number out of range");
        }
        out = Value(result);
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    const Release* release_;
    const char* kept_;  // text before this has been released
    // Line feeds in the text already released; fail_at adds them to the line it counts.
    std::size_t lines_released_ = 0;
    // The last released line feed; fail_at uses it for the column when the kept text has no feed.
    const char* last_released_feed_ = nullptr;
    int depth_ = 0;
    // Filled by fail_at and moved out by run.
    ParseError error_;
    // Elements and members of the containers being read, moved into exactly
    // sized vectors when each container closes.
    std::vector<Value> elements_;
    std::vector<Member> members_;
    std::string scratch_;
};

// The Reader holds only pointers into text, which must stay alive for the call.
std::expected<Value, ParseError> parse(std::string_view text) { return Reader(text).run(); }
std::expected<Value, ParseError> parse(std::string_view text, const Release& release) {
    return Reader(text, &release).run();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

void write_string(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* special = find_special(p, end);
        out.append(p, static_cast<std::size_t>(special - p));
        if (special == end) break;
        const auto c = static_cast<unsigned char>(*special);
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::size_t length = 2;
        switch (c) {
            case '"': escape[1] = '"'; break;
            case '\\': escape[1] = '\\'; break;
            case '\b': escape[1] = 'b'; break;
            case '\f': escape[1] = 'f'; break;
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '\t': escape[1] = 't'; break;
            default: length = 6; break;
        }
        out.append(escape, length);
        p = special + 1;
    }
    out.push_back('"');
}

template <class Integer>
void write_integer(Integer value, std::string& out) {
    // 24 bytes hold any 64-bit integer in decimal, since the longest, -9223372036854775808, has 20
    // characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Shortest round-trip digits; plain notation for 1e-5 <= |x| < 1e16 (whole
// values keep ".0"), otherwise d.ddde-7 style without "+" or padding.
void write_double(double value, std::string& out) {
    // JSON has no infinity or NaN, so these are written as null.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[40];
    // Scientific to_chars without a precision gives the shortest digits that round-trip, for
    // example 1.25e+02 for 125.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    if (!mantissa.empty() && mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    char digits[24];
    std::size_t length = 0;
    for (const char c : mantissa)
        if (c != '.') digits[length++] = c;
    int exponent = 0;
    // Skips a plus sign, which integer from_chars does not accept.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    const int point = exponent + 1;  // digits[0..point) stand before the decimal point
    const int count = static_cast<int>(length);
    // Example 125: digits 125, point 3, count 3, so "125" plus ".0" gives "125.0".
    if (point >= count && point <= 16) {
        out.append(digits, length);
        out.append(static_cast<std::size_t>(point - count), '0');
        out.append(".0");
    } else if (point > 0 && point <= 16) {
        out.append(digits, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits + point, length - static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, length);
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits + 1, length - 1);
        }
        out.push_back('e');
        write_integer(exponent, out);
    }
}

// Appends to out_. With a sink, out_ is a piece buffer that is handed over once it reaches kPiece
// at a member or element boundary. After a refusal, pass_on discards later text and every open
// container returns early.
class Writer {
public:
    using Sink = std::function<bool(std::string_view)>;

    Writer(std::string& out, bool pretty, const Sink* sink = nullptr) : out_(out), pretty_(pretty), sink_(sink) {}

    // False when the sink refused a piece.
    bool finish() {
        // Hands over the last partial piece, unless the sink has already refused one.
        if (sink_ != nullptr && !failed_ && !out_.empty()) {
            failed_ = !(*sink_)(out_);
            out_.clear();
        }
        return !failed_;
    }

    void value(const Value& value, std::size_t depth) {
        switch (value.kind()) {
            case Kind::Null: out_.append("null"); break;
            case Kind::Bool: out_.append(value.as_bool() ? "true" : "false"); break;
            case Kind::Unsigned: write_integer(value.as_unsigned(), out_); break;
            case Kind::Signed: write_integer(value.as_signed(), out_); break;
            case Kind::Double: write_double(value.as_double(), out_); break;
            case Kind::String: write_string(value.as_string(), out_); break;
            case Kind::Array: array(value.as_array(), depth); break;
            case Kind::Object: object(value.as_object(), depth); break;
        }
    }

    void object(const Object& object, std::size_t depth) {
        if (object.empty()) {
            out_.append("{}");
            return;
        }
        out_.push_back('{');
        bool first = true;
        for (const Member& member : object) {
            if (!first) out_.push_back(',');
            first = false;
            line(depth + 1);
            write_string(member.key, out_);
            if (pretty_) out_.append(": ");
            else out_.push_back(':');
            value(member.value, depth + 1);
            // Checked after every member, so a piece can exceed kPiece by the text written since
            // the last check.
            if (!pass_on()) return;
        }
        line(depth);
        out_.push_back('}');
    }

    void array(const Array& array, std::size_t depth) {
        if (array.empty()) {
            out_.append("[]");
            return;
        }
        out_.push_back('[');
        bool first = true;
        for (const Value& element : array) {
            if (!first) out_.push_back(',');
            first = false;
            line(depth + 1);
            value(element, depth + 1);
            if (!pass_on()) return;
        }
        line(depth);
        out_.push_back(']');
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;

    // Pretty only: a line feed, then two spaces per level, so depth 2 indents four spaces.
    void line(std::size_t depth) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(depth * 2, ' ');
    }

    // Hands a full piece to the sink; false once the sink has refused one.
    bool pass_on() {
        if (sink_ == nullptr || out_.size() < kPiece) return !failed_;
        if (!failed_) failed_ = !(*sink_)(out_);
        out_.clear();
        return !failed_;
    }

    std::string& out_;
    bool pretty_;
    const Sink* sink_;
    bool failed_ = false;
};

}  // namespace

// Appends to out without clearing it first.
void write_pretty(const Value& value, std::string& out) { Writer(out, true).value(value, 0); }
void write_pretty(const Object& object, std::string& out) { Writer(out, true).object(object, 0); }
std::string write_pretty(const Value& value) {
    std::string out;
    write_pretty(value, out);
    return out;
}

bool write_pretty(const Object& object, const std::function<bool(std::string_view)>& sink) {
    std::string piece;
    // A piece plus a margin, so most pieces reach kPiece without the buffer growing.
    piece.reserve((1 << 20) + 64 * 1024);
    Writer writer(piece, true, &sink);
    writer.object(object, 0);
    return writer.finish();
}

void write_compact(const Value& value, std::string& out) { Writer(out, false).value(value, 0); }
void write_compact(const Object& object, std::string& out) { Writer(out, false).object(object, 0); }
std::string write_compact(const Value& value) {
    std::string out;
    write_compact(value, out);
    return out;
}

}  // namespace vantro::json
