/*
 * Turns Values into JSON text, either pretty (a newline and two spaces per depth level, ": " after
 * keys) or compact. Writer walks the value tree recursively and appends to one string. When it is
 * given a sink, after each member or element it hands the buffer over once it reaches 1 MiB and
 * clears it, and finish hands over the rest. A refusal stops the walk at the next such check and
 * is reported by finish. Strings are escaped using the shared special-byte scan, and doubles are
 * spelled out from their shortest scientific form.
 */
#include "lib/json.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <system_error>

#include "lib/json_scan.h"

namespace vantro::json {
namespace {

using scan::find_special;

void write_string(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        // Each plain run between special bytes is copied with a single append, so only the special
        // bytes themselves cost a branch.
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
    // 24 bytes hold any 64-bit integer: at most 20 digits plus a sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Shortest round-trip digits; plain notation for 1e-5 <= |x| < 1e16 (whole
// values keep ".0"), otherwise d.ddde-7 style without "+" or padding.
void write_double(double value, std::string& out) {
    if (!std::isfinite(value)) {
        // NaN and both infinities are written as null, since JSON has no spelling for them.
        out.append("null");
        return;
    }
    char buffer[40];
    // Scientific form without a precision gives the shortest digits that round-trip, e.g. 1234.5
    // becomes "1.2345e+03".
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
    // from_chars does not accept a leading '+', so it is skipped; for "1.2345e+03" the exponent is
    // 3 and point is 4.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    const int point = exponent + 1;  // digits[0..point) stand before the decimal point
    const int count = static_cast<int>(length);
    // All digits fall before the point: 1e15 has point 16 and prints "1" with 15 zeros and ".0",
    // while 1e16 has point 17 and takes the exponent branch, giving "1e16".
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
        // write_integer prints no '+' and no padding, so 1.5e-07 becomes "1.5e-7".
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
    using Sink = std::function<bool(std::string_view)>;

    Writer(std::string& out, bool pretty, const Sink* sink = nullptr) : out_(out), pretty_(pretty), sink_(sink) {}

    // False when the sink refused a piece.
    bool finish() {
        // Hands over whatever is left; without a sink the whole text simply stays in out.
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
        // Empty containers are written as {} or [] with no line break inside.
        if (object.empty()) {
            out_.append("{}");
            return;
        }
        out_.push_back('{');
        bool first = true;
        for (const Member& member : object) {
            if (!first) out_.push_back(',');
            first = false;
            // Each member starts on its own line one level deeper, and the closing brace comes
            // back to the container's own depth.
            line(depth + 1);
            write_string(member.key, out_);
            if (pretty_) out_.append(": ");
            else out_.push_back(':');
            value(member.value, depth + 1);
            // After a refusal the walk returns at once, leaving brackets unclosed; every enclosing
            // call hits the same check and returns too.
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
    // Checked only between members and elements, so a piece can overrun this by one value's text;
    // the reserve in write_pretty leaves some headroom for that.
    static constexpr std::size_t kPiece = 1 << 20;

    void line(std::size_t depth) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(depth * 2, ' ');
    }

    // Hands a full piece to the sink; false once the sink has refused one.
    bool pass_on() {
        // With no sink, or while the buffer is under the threshold, nothing is passed on and only
        // an earlier refusal gives false.
        if (sink_ == nullptr || out_.size() < kPiece) return !failed_;
        if (!failed_) failed_ = !(*sink_)(out_);
        // The buffer is cleared even after a refusal, so memory stays bounded while the walk
        // unwinds.
        out_.clear();
        return !failed_;
    }

    std::string& out_;
    bool pretty_;
    const Sink* sink_;
    bool failed_ = false;
};

}  // namespace

// These overloads build the whole text in out, with no sink and no pieces.
void write_pretty(const Value& value, std::string& out) { Writer(out, true).value(value, 0); }
void write_pretty(const Object& object, std::string& out) { Writer(out, true).object(object, 0); }
std::string write_pretty(const Value& value) {
    std::string out;
    write_pretty(value, out);
    return out;
}

bool write_pretty(const Object& object, const std::function<bool(std::string_view)>& sink) {
    std::string piece;
    // Room for one full piece plus the overrun allowed by the check between values.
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
