#include "lib/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

namespace vantro::json {
namespace {

// Objects up to this many members are searched by scanning; larger ones get
// a hash index.
constexpr std::size_t kIndexThreshold = 16;
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// ---------------------------------------------------------------------------
// Object

// Open addressing with linear probing; a slot holds a member position plus
// one, zero when empty. At most half the slots are used.
struct Object::Index {
    std::vector<std::uint32_t> slots;

    explicit Index(std::size_t members) {
        std::size_t capacity = 32;
        while (capacity < members * 2) capacity *= 2;
        slots.assign(capacity, 0);
    }

    std::size_t mask() const { return slots.size() - 1; }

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
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    bool has_room_for(std::size_t members) const { return members * 2 <= slots.size(); }
};

Object::Object() = default;

Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const Member& member : members) set(member.key, member.value);
}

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

std::size_t Object::scan(std::string_view key) const {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].key == key) return i;
    return kNotFound;
}

void Object::rebuild_index() {
    if (members_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    index_ = std::make_unique<Index>(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) index_->insert(members_, i);
}

std::size_t Object::locate(std::string_view key) {
    if (!index_ && members_.size() > kIndexThreshold) rebuild_index();
    return index_ ? index_->lookup(members_, key) : scan(key);
}

const Value* Object::find(std::string_view key) const {
    const std::size_t position = index_ ? index_->lookup(members_, key) : scan(key);
    return position == kNotFound ? nullptr : &members_[position].value;
}

Value* Object::find(std::string_view key) {
    const std::size_t position = locate(key);
    return position == kNotFound ? nullptr : &members_[position].value;
}

Value& Object::set(std::string key, Value value) {
    const std::size_t position = locate(key);
    if (position != kNotFound) {
        members_[position].value = std::move(value);
        return members_[position].value;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    if (index_ && index_->has_room_for(members_.size()))
        index_->insert(members_, members_.size() - 1);
    else if (members_.size() > kIndexThreshold)
        rebuild_index();
    return members_.back().value;
}

Value& Object::operator[](std::string_view key) {
    const std::size_t position = locate(key);
    if (position != kNotFound) return members_[position].value;
    return set(std::string(key), Value());
}

bool Object::erase(std::string_view key) {
    const std::size_t position = locate(key);
    if (position == kNotFound) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
    if (index_) rebuild_index();
    return true;
}

void Object::merge_duplicates() {
    const std::size_t count = members_.size();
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
        index_ = std::make_unique<Index>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t holder = index_->insert(members_, i);
            if (holder != i) merge(holder, i);
        }
    }
    if (merged.empty()) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!merged[i]) {
            if (kept != i) members_[kept] = std::move(members_[i]);
            ++kept;
        }
    members_.resize(kept);
    rebuild_index();
}

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
// Handing out mutable members may change keys, so the index is dropped.
std::vector<Member>::iterator Object::begin() {
    index_.reset();
    return members_.begin();
}
std::vector<Member>::iterator Object::end() {
    index_.reset();
    return members_.end();
}
const std::vector<Member>& Object::members() const { return members_; }

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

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

constexpr int kMaxDepth = 127;

constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

// Bytes that end a plain run inside a string: quote, backslash, control
// characters and the start of a multi-byte character.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// Eight bytes at a time: true when any byte may need attention.
inline bool word_has_stop(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t below_space = word - ones * 0x20;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t hits = (below_space | (quote - ones) | (backslash - ones)) & ~word & highs;
    return (hits | (word & highs)) != 0;
}

const char* skip_plain(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word_has_stop(word)) break;
        p += 8;
    }
    while (p != end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

}  // namespace

class Reader {
public:
    explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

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
    bool fail_at(std::size_t index, const char* description) {
        const std::string_view consumed(begin_, index);
        const std::size_t last_feed = consumed.rfind('\n');
        const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
        error_.description = description;
        error_.line = 1 + static_cast<std::size_t>(std::count(begin_, begin_ + line_start, '\n'));
        error_.column = index - line_start;
        return false;
    }
    // At the character not yet taken (or the last one at the end of the text).
    bool fail_peek(const char* description) {
        const std::size_t length = static_cast<std::size_t>(end_ - begin_);
        return fail_at(std::min(length, static_cast<std::size_t>(p_ - begin_) + 1), description);
    }
    // At the last character taken.
    bool fail_taken(const char* description) { return fail_at(static_cast<std::size_t>(p_ - begin_), description); }

    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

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

    bool ident(const char* rest) {
        for (; *rest != '\0'; ++rest) {
            if (p_ == end_) return fail_taken("EOF while parsing a value");
            if (*p_++ != *rest) return fail_taken("expected ident");
        }
        return true;
    }

    bool array(Value& out) {
        skip_space();
        if (p_ == end_) return fail_peek("EOF while parsing a list");
        const std::size_t base = elements_.size();
        if (*p_ != ']') {
            for (;;) {
                Value element;
                if (!value(element)) return false;
                elements_.push_back(std::move(element));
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
        ++p_;
        Array array;
        array.reserve(elements_.size() - base);
        std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), std::back_inserter(array));
        elements_.resize(base);
        out = Value(std::move(array));
        return true;
    }

    bool object(Value& out) {
        skip_space();
        if (p_ == end_) return fail_peek("EOF while parsing an object");
        const std::size_t base = members_.size();
        if (*p_ != '}') {
            for (;;) {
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
        object.merge_duplicates();
        out = Value(std::move(object));
        return true;
    }

    // After the opening quote; leaves p_ after the closing one.
    bool string(std::string& out) {
        const char* run = p_;
        bool escaped = false;
        bool malformed = false;
        for (;;) {
            p_ = skip_plain(p_, end_);
            if (p_ == end_) return fail_taken("EOF while parsing a string");
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (malformed) {
                    ++p_;
                    return fail_taken("invalid unicode code point");
                }
                if (escaped) out.append(run, p_);
                else out.assign(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                escaped = true;
                ++p_;
                if (!escape(out)) return false;
                run = p_;
            } else if (c < 0x20) {
                ++p_;
                return fail_taken("control character (\\u0000-\\u001F) found while parsing a string");
            } else {
                // Malformed UTF-8 is reported once the string is complete.
                const std::size_t length = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                                         reinterpret_cast<const unsigned char*>(end_));
                if (length == 0) {
                    malformed = true;
                    ++p_;
                } else {
                    p_ += length;
                }
            }
        }
    }

    // After the backslash.
    bool escape(std::string& out) {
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
        const char* literal = positive ? p_ : p_ - 1;
        if (p_ == end_) return fail_taken("EOF while parsing a value");
        const char first = *p_++;
        std::uint64_t significand = 0;
        bool fits = true;       // the integer digits fit in 64 bits
        bool all_zero = true;   // every digit of the significand is 0
        std::int64_t int_digits = 0;  // integer digits after leading zeros
        if (first == '0') {
            if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<std::uint64_t>(first - '0');
            all_zero = false;
            int_digits = 1;
            while (p_ != end_ && is_digit(*p_)) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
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
                out = Value(-0.0);
            } else if (significand <= (std::uint64_t{1} << 63)) {
                out = Value(static_cast<long long>(0 - significand));
            } else {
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
            return fail_taken("number out of range");
        }
        out = Value(result);
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    ParseError error_;
    // Elements and members of the containers being read, moved into exactly
    // sized vectors when each container closes.
    std::vector<Value> elements_;
    std::vector<Member> members_;
};

std::expected<Value, ParseError> parse(std::string_view text) { return Reader(text).run(); }

// ---------------------------------------------------------------------------
// Writer

namespace {

// 0: written as is; otherwise the character after the backslash, 'u' for \u00XX.
constexpr std::array<char, 256> kEscape = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

void write_string(std::string_view text, std::string& out) {
    out.push_back('"');
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p) {
        const char escape = kEscape[static_cast<unsigned char>(*p)];
        if (escape == 0) continue;
        out.append(run, p);
        out.push_back('\\');
        out.push_back(escape);
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(*p);
            out.append("00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
        run = p + 1;
    }
    out.append(run, end);
    out.push_back('"');
}

template <class Integer>
void write_integer(Integer value, std::string& out) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Shortest round-trip digits; plain notation for 1e-5 <= |x| < 1e16 (whole
// values keep ".0"), otherwise d.ddde-7 style without "+" or padding.
void write_double(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[40];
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
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    const int point = exponent + 1;  // digits[0..point) stand before the decimal point
    const int count = static_cast<int>(length);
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

class Writer {
public:
    Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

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
            out_.push_back(':');
            if (pretty_) out_.push_back(' ');
            value(member.value, depth + 1);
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
        }
        line(depth);
        out_.push_back(']');
    }

private:
    void line(std::size_t depth) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(depth * 2, ' ');
    }

    std::string& out_;
    bool pretty_;
};

}  // namespace

void write_pretty(const Value& value, std::string& out) { Writer(out, true).value(value, 0); }
void write_pretty(const Object& object, std::string& out) { Writer(out, true).object(object, 0); }
std::string write_pretty(const Value& value) {
    std::string out;
    write_pretty(value, out);
    return out;
}

void write_compact(const Value& value, std::string& out) { Writer(out, false).value(value, 0); }
void write_compact(const Object& object, std::string& out) { Writer(out, false).object(object, 0); }
std::string write_compact(const Value& value) {
    std::string out;
    write_compact(value, out);
    return out;
}

}  // namespace vantro::json
