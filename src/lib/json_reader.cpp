/*
 * Reads JSON text into Value trees with a single-use Reader that moves a cursor p_ through the
 * text. run() calls value(), which looks at the next character and dispatches to array, object,
 * string or number; the container readers call back into value() for each item. Items of every
 * open container collect on two shared stacks and are moved into exactly sized containers when the
 * container closes. Any fault stores a description and position in error_ and unwinds through
 * false returns. With a release callback, text that has been read is handed back between elements,
 * and the line count is kept up to date so later positions still come out right.
 */
#include "lib/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

#include "lib/json_scan.h"
#include "lib/utf8.h"
#include "lib/utf8_validate.h"

namespace vantro::json {

std::string ParseError::detail() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A recursive-descent reader whose fault descriptions and positions follow a
// common convention: a fault found by looking at the next character reports
// that character's position, a fault found after taking a character reports
// the taken character's position, and at the end of the text the position of
// the last character. Columns count bytes; a position right after a line feed
// is column 0 of the next line.

namespace {

// Counts open arrays and objects together, so a 127th opening bracket is accepted and a 128th is
// refused.
constexpr int kMaxDepth = kMaxNesting;

// Only these four bytes count as space; form feed or vertical tab between tokens is a fault.
constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a non-hex byte, which hex4 uses to mark the escape as invalid.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

using scan::find_special;

}  // namespace

class Reader {
public:
    // Nothing has been released yet, so kept_ starts at the beginning of the text.
    explicit Reader(std::string_view text, const Release* release = nullptr)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), release_(release), kept_(begin_) {}

    // Accepts exactly one value plus surrounding space; for "1 2" the second value is reported as
    // trailing characters at column 3.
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
    // counted when it was released. Faults are rare: kept out of the hot loops.
    [[gnu::cold, gnu::noinline]] bool fail_at(std::size_t index, const char* description) {
        const std::string_view kept(kept_, static_cast<std::size_t>(begin_ + index - kept_));
        const std::size_t last_feed = kept.rfind('\n');
        std::size_t line_start;
        error_.line = 1 + lines_released_;
        if (last_feed != std::string_view::npos) {
            line_start = static_cast<std::size_t>(kept_ - begin_) + last_feed + 1;
            error_.line += static_cast<std::size_t>(std::count(kept_, kept_ + last_feed + 1, '\n'));
        } else {
            // No line feed since the last release means the line began inside released text, just
            // after the last released feed, or at the start of the text.
            line_start = last_released_feed_ == nullptr ? 0 : static_cast<std::size_t>(last_released_feed_ + 1 - begin_);
        }
        error_.description = description;
        error_.column = index - line_start;
        return false;
    }

    // Between two elements: hands text that will not be looked at again to
    // the caller, a megabyte or more at a time.
    void release_read_text() {
        // Only called once an element is complete, so no token is split. Release waits until at
        // least 1 MiB has been read since the last release.
        if (release_ == nullptr || p_ - kept_ < (std::ptrdiff_t{1} << 20)) return;
        const std::string_view done(kept_, static_cast<std::size_t>(p_ - kept_));
        // These counts let fail_at report lines and columns for text it can no longer scan.
        lines_released_ += static_cast<std::size_t>(std::count(done.begin(), done.end(), '\n'));
        if (const std::size_t feed = done.rfind('\n'); feed != std::string_view::npos) last_released_feed_ = kept_ + feed;
        (*release_)(p_);
        // From here on, fail_at only scans text from this point.
        kept_ = p_;
    }
    // At the character not yet taken (or the last one at the end of the text).
    [[gnu::cold, gnu::noinline]] bool fail_peek(const char* description) {
        // Clamping to the length puts an end-of-text fault on the last character rather than past
        // it.
        const std::size_t length = static_cast<std::size_t>(end_ - begin_);
        return fail_at(std::min(length, static_cast<std::size_t>(p_ - begin_) + 1), description);
    }
    // At the last character taken.
    bool fail_taken(const char* description) { return fail_at(static_cast<std::size_t>(p_ - begin_), description); }

    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

    // Literals, strings and numbers consume their first character before the helper runs, except
    // digits, which number() reads itself. A failure ends the whole parse, so depth_ is only
    // restored on success.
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

    // Each byte is taken before it is compared, so "nulx" reports the 'x', and "nul" at the end
    // reports the last 'l'.
    bool ident(const char* rest) {
        for (; *rest != '\0'; ++rest) {
            if (p_ == end_) return fail_taken("EOF while parsing a value");
            if (*p_++ != *rest) return fail_taken("expected ident");
        }
        return true;
    }

    // base marks where this list's elements begin on the shared stack. Nested containers push
    // above it and truncate back to their own base before returning, so [base, end) holds exactly
    // this list's elements.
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
                // A comma must be followed by a value: "[1,]" fails at the ']' as a trailing
                // comma, and "[1," fails at the comma.
                if (p_ == end_) return fail_peek("EOF while parsing a value");
                if (*p_ == ']') return fail_peek("trailing comma");
            }
        }
        // Takes the closing bracket, which both the empty case and the break leave at p_.
        ++p_;
        Array array;
        array.reserve(elements_.size() - base);
        std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), std::back_inserter(array));
        elements_.resize(base);
        out = Value(std::move(array));
        return true;
    }

    // Uses the same stack discipline as array(), with keys parsed by string() so escapes in keys
    // are decoded.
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
        // Reader is a friend of Object, so it fills the member vector directly. merge_duplicates
        // then folds repeated keys to their first position with the last value, so
        // {"a":1,"b":2,"a":3} becomes a:3, b:2.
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
        // start is kept for the UTF-8 check over the whole raw string. run marks the literal bytes
        // not yet copied into scratch_.
        const char* const start = p_;
        const char* run = p_;
        bool escaped = false;
        for (;;) {
            // Skips to the next byte this loop must handle: a quote or a backslash ends the skip,
            // and anything else returned here is reported as a control character.
            p_ = find_special(p_, end_);
            if (p_ == end_) return fail_taken("EOF while parsing a string");
            const char c = *p_;
            if (c == '"') {
                // Escapes decode to whole characters, so checking the raw
                // text checks the result. Malformed UTF-8 is reported only
                // once the string is complete.
                if (!utf8::is_valid_inline(start, p_)) {
                    // Taking the closing quote first puts the fault on the quote rather than on
                    // the bad byte.
                    ++p_;
                    return fail_taken("invalid unicode code point");
                }
                const auto length = static_cast<std::size_t>(p_ - run);
                if (escaped) {
                    // Flushes the literal tail after the last escape, then copies once, so out
                    // gets only the capacity it needs.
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
        if (p_ == end_) return fail_taken("EOF while parsing a string");
        // The byte after the backslash is taken before the switch, so an unknown escape such as
        // "\x" is reported at the 'x'.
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
        // Fewer than four bytes left moves p_ to the end, so the fault lands on the last character
        // of the text.
        if (end_ - p_ < 4) {
            p_ = end_;
            return fail_taken("EOF while parsing a string");
        }
        std::uint32_t n = 0;
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(p_[i]);
            valid = valid && digit >= 0;
            // Invalid digits are masked rather than rejected inside the loop, so all four are
            // consumed first and any fault is reported at the fourth.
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
        // A low surrogate cannot start a code point.
        if (first >= 0xDC00 && first <= 0xDFFF) return fail_taken("lone leading surrogate in hex escape");
        // Values outside the high-surrogate range are complete code points and are encoded as they
        // stand.
        if (first < 0xD800 || first > 0xDBFF) {
            utf8::append(out, first);
            return true;
        }
        for (const char expected : {'\\', 'u'}) {
            if (p_ == end_) return fail_taken("EOF while parsing a string");
            if (*p_++ != expected) return fail_taken("unexpected end of hex escape");
        }
        std::uint32_t second = 0;
        if (!hex4(second)) return false;
        if (second < 0xDC00 || second > 0xDFFF) return fail_taken("lone leading surrogate in hex escape");
        utf8::append(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
        return true;
    }

    // At the first digit, after a minus sign when negative.
    bool number(Value& out, bool positive) {
        // literal includes the minus sign so that from_chars can reread the whole number.
        const char* literal = positive ? p_ : p_ - 1;
        if (p_ == end_) return fail_taken("EOF while parsing a value");
        const char first = *p_++;
        std::uint64_t significand = 0;
        bool fits = true;       // the integer digits fit in 64 bits
        bool all_zero = true;   // every digit of the significand is 0
        std::int64_t int_digits = 0;  // integer digits after leading zeros
        if (first == '0') {
            // A leading zero may not be followed by another digit: "01" fails at the '1'.
            if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
        } else if (first >= '1' && first <= '9') {
            significand = static_cast<std::uint64_t>(first - '0');
            all_zero = false;
            int_digits = 1;
            while (p_ != end_ && is_digit(*p_)) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                // Digits beyond 64 bits stop accumulating but are still counted, and fits = false
                // makes the number a double.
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
            // Any run of leading zeros in the exponent stays in range, since it keeps magnitude at
            // 0.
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
                // Unsigned negation wraps, so a significand of exactly 2^63 yields the int64
                // minimum, -9223372036854775808.
                out = Value(static_cast<long long>(0 - significand));
            } else {
                // Negative integers beyond the int64 range fall back to a double.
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
    const Release* release_;
    // fail_at scans only from here, using the two counters below for lines before it.
    const char* kept_;  // text before this has been released
    std::size_t lines_released_ = 0;
    const char* last_released_feed_ = nullptr;
    // The number of currently open arrays and objects.
    int depth_ = 0;
    ParseError error_;
    // Elements and members of the containers being read, moved into exactly
    // sized vectors when each container closes.
    std::vector<Value> elements_;
    std::vector<Member> members_;
    // Holds decoded strings that contain escapes. It is reused across strings, so it keeps its
    // capacity.
    std::string scratch_;
};

std::expected<Value, ParseError> parse(std::string_view text) { return Reader(text).run(); }
// The reader keeps a pointer to release, which therefore only needs to live for this call.
std::expected<Value, ParseError> parse(std::string_view text, const Release& release) {
    return Reader(text, &release).run();
}

}  // namespace vantro::json
