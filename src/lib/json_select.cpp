#include "lib/json_select.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/json_scan.h"
#include "lib/utf8_validate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantro::json {

Selection::Selection(std::initializer_list<std::vector<std::string>> paths) {
    for (const auto& path : paths) add(path);
}

namespace {

void append_path(std::string& fingerprint, const std::vector<std::string>& path) {
    for (const std::string& key : path) {
        fingerprint += key;
        fingerprint.push_back('\x1f');
    }
}

}  // namespace

Selection& Selection::add(const std::vector<std::string>& path) {
    Node* node = &root_;
    for (const std::string& key : path) node = &node->members[key];
    node->whole = true;
    append_path(fingerprint_, path);
    fingerprint_.push_back('\x1e');
    return *this;
}

Selection& Selection::add_each(const std::vector<std::string>& path, const std::vector<std::string>& below) {
    Node* node = &root_;
    for (const std::string& key : path) node = &node->members[key];
    if (!node->each) node->each = std::make_unique<Node>();
    node = node->each.get();
    for (const std::string& key : below) node = &node->members[key];
    if (!below.empty()) node->whole = true;
    append_path(fingerprint_, path);
    fingerprint_.push_back('\x1d');
    append_path(fingerprint_, below);
    fingerprint_.push_back('\x1e');
    return *this;
}

namespace {

using Node = Selection::Node;

constexpr bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Numbers whose decimal magnitude may reach this are left to the exact
// reader, which knows where a double ends.
constexpr std::int64_t kSafeMagnitude = 300;

const char* skip_space(const char* p, const char* end) {
#if defined(__SSE2__)
    // Pretty-printed files are mostly indentation: sixteen bytes at a time.
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int spaces = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')))));
        if (spaces != 0xFFFF) return p + __builtin_ctz(static_cast<unsigned>(~spaces & 0xFFFF));
        p += 16;
    }
#endif
    while (p != end && is_space(*p)) ++p;
    return p;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p, or -1.
int hex4(const char* p) {
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0) return -1;
        n = (n << 4) | digit;
    }
    return n;
}

// How a token at the end of the text in hand ended.
enum class Token { Ok, More, Fault };

class Scanner {
public:
    explicit Scanner(const Selection& selection) : next_node_(&selection.root()) {}

    enum class Step { Done, More, Fault };

    // Goes on from p, the start of what has not been taken yet. On More,
    // `restart` is where the next piece must begin.
    Step run(const char* p, const char* end, bool eof, const char*& restart) {
        for (;;) {
            p = skip_space(p, end);
            if (p == end) {
                if (!eof) {
                    restart = p;
                    return Step::More;
                }
                return state_ == State::End ? Step::Done : Step::Fault;
            }
            const char c = *p;
            switch (state_) {
                case State::End:
                    return Step::Fault;
                case State::Colon:
                    if (c != ':') return Step::Fault;
                    ++p;
                    state_ = State::Value;
                    continue;
                case State::CommaOrClose: {
                    const char open = kinds_.back();
                    if (c == ',') {
                        ++p;
                        state_ = open == '{' ? State::Key : State::Value;
                        continue;
                    }
                    if (c != (open == '{' ? '}' : ']')) return Step::Fault;
                    if (!close(++p)) return Step::Fault;
                    continue;
                }
                case State::FirstKeyOrClose:
                    if (c == '}') {
                        if (!close(++p)) return Step::Fault;
                        continue;
                    }
                    [[fallthrough]];
                case State::Key: {
                    if (c != '"') return Step::Fault;
                    const char* after = nullptr;
                    bool escaped = false;
                    const Token token = string_token(p, end, eof, after, escaped);
                    if (token == Token::More) {
                        restart = p;
                        return Step::More;
                    }
                    if (token == Token::Fault || !key(p, after, escaped)) return Step::Fault;
                    p = after;
                    state_ = State::Colon;
                    continue;
                }
                case State::FirstValueOrClose:
                    if (c == ']') {
                        if (!close(++p)) return Step::Fault;
                        continue;
                    }
                    [[fallthrough]];
                case State::Value: {
                    if (c == '{' || c == '[') {
                        if (!open(p)) return Step::Fault;
                        ++p;
                        continue;
                    }
                    if (kinds_.empty()) return Step::Fault;  // the top level must be an object
                    const char* after = nullptr;
                    bool escaped = false;
                    Token token = Token::Fault;
                    if (c == '"')
                        token = string_token(p, end, eof, after, escaped);
                    else if (c == '-' || is_digit(c))
                        token = number_token(p, end, eof, after);
                    else if (c == 't')
                        token = literal(p, end, eof, "true", after);
                    else if (c == 'f')
                        token = literal(p, end, eof, "false", after);
                    else if (c == 'n')
                        token = literal(p, end, eof, "null", after);
                    if (token == Token::More) {
                        restart = p;
                        return Step::More;
                    }
                    if (token == Token::Fault || !scalar(p, after)) return Step::Fault;
                    p = after;
                    continue;
                }
            }
        }
    }

    // Before the text up to `upto` is dropped: what a value being built
    // whole has in it is kept aside.
    void keep_captured(const char* upto) {
        if (capture_depth_ < 0) return;
        captured_.append(capture_from_, static_cast<std::size_t>(upto - capture_from_));
        capture_from_ = upto;
    }
    // After the text from the restart point has moved to `begin`.
    void moved_to(const char* begin) {
        if (capture_depth_ >= 0) capture_from_ = begin;
    }

    std::optional<Object> take_result() {
        if (!result_.is_object()) return std::nullopt;
        return std::move(result_.as_object());
    }

private:
    enum class State { Value, FirstValueOrClose, FirstKeyOrClose, Key, Colon, CommaOrClose, End };

    // An object of which only some members are built.
    struct Partial {
        std::size_t depth;  // kinds_.size() while inside it
        const Node* node;
        Object object;
        std::string key;  // of the member being read
    };

    bool building() const { return capture_depth_ < 0; }

    bool open(const char* p) {
        if (kinds_.size() == static_cast<std::size_t>(kMaxNesting)) return false;
        const Node* node = next_node_;
        next_node_ = nullptr;
        if (kinds_.empty() && *p != '{') return false;
        if (building() && node != nullptr) {
            if (node->whole || *p != '{') {
                capture_depth_ = static_cast<std::ptrdiff_t>(kinds_.size());
                capture_from_ = p;
                captured_.clear();
            } else {
                partials_.push_back({kinds_.size() + 1, node, Object{}, {}});
            }
        }
        kinds_.push_back(*p);
        state_ = *p == '{' ? State::FirstKeyOrClose : State::FirstValueOrClose;
        return true;
    }

    // After the closing bracket.
    bool close(const char* after) {
        kinds_.pop_back();
        if (capture_depth_ == static_cast<std::ptrdiff_t>(kinds_.size())) {
            capture_depth_ = -1;
            const std::string_view rest(capture_from_, static_cast<std::size_t>(after - capture_from_));
            // Read from the piece in hand when the value lies wholly in it.
            auto value = captured_.empty() ? parse(rest) : parse(captured_.append(rest));
            captured_ = std::string();
            if (!value) return false;
            place(std::move(*value));
        } else if (!partials_.empty() && partials_.back().depth == kinds_.size() + 1) {
            Value object(std::move(partials_.back().object));
            partials_.pop_back();
            place(std::move(object));
        }
        state_ = kinds_.empty() ? State::End : State::CommaOrClose;
        return true;
    }

    bool scalar(const char* begin, const char* after) {
        const Node* node = next_node_;
        next_node_ = nullptr;
        if (building() && node != nullptr) {
            auto value = parse(std::string_view(begin, static_cast<std::size_t>(after - begin)));
            if (!value) return false;
            place(std::move(*value));
        }
        state_ = State::CommaOrClose;
        return true;
    }

    // A built value goes into the object being built around it.
    void place(Value value) {
        if (kinds_.empty()) {
            result_ = std::move(value);
            return;
        }
        Partial& parent = partials_.back();
        parent.object.set(std::move(parent.key), std::move(value));
    }

    bool key(const char* begin, const char* after, bool escaped) {
        if (!building() || partials_.empty() || partials_.back().depth != kinds_.size()) return true;
        Partial& parent = partials_.back();
        if (escaped) {
            auto decoded = parse(std::string_view(begin, static_cast<std::size_t>(after - begin)));
            if (!decoded || !decoded->is_string()) return false;
            parent.key = std::move(decoded->as_string());
        } else {
            parent.key.assign(begin + 1, static_cast<std::size_t>(after - begin - 2));
        }
        const auto named = parent.node->members.find(parent.key);
        next_node_ = named != parent.node->members.end() ? &named->second : parent.node->each.get();
        return true;
    }

    // At the opening quote; `after` is past the closing one.
    static Token string_token(const char* p, const char* end, bool eof, const char*& after, bool& escaped) {
        const Token short_text = eof ? Token::Fault : Token::More;
        const char* const start = p + 1;
        const char* q = start;
        for (;;) {
            q = scan::find_special(q, end);
            if (q == end) return short_text;
            if (*q == '"') break;
            if (*q != '\\') return Token::Fault;
            escaped = true;
            if (end - q < 2) return short_text;
            switch (q[1]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    q += 2;
                    continue;
                case 'u':
                    break;
                default:
                    return Token::Fault;
            }
            if (end - q < 6) return short_text;
            const int first = hex4(q + 2);
            if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return Token::Fault;
            if (first < 0xD800 || first > 0xDBFF) {
                q += 6;
                continue;
            }
            if (end - q < 12) return short_text;
            if (q[6] != '\\' || q[7] != 'u') return Token::Fault;
            const int second = hex4(q + 8);
            if (second < 0xDC00 || second > 0xDFFF) return Token::Fault;
            q += 12;
        }
        if (!utf8::is_valid_inline(start, q)) return Token::Fault;
        after = q + 1;
        return Token::Ok;
    }

    static Token number_token(const char* p, const char* end, bool eof, const char*& after) {
        const Token short_text = eof ? Token::Fault : Token::More;
        // A number that reaches the end of the piece may go on in the next.
        const Token complete = eof ? Token::Ok : Token::More;
        const char* q = p;
        if (*q == '-') ++q;
        if (q == end) return short_text;
        std::int64_t int_digits = 0;
        if (*q == '0') {
            ++q;
        } else if (is_digit(*q)) {
            const char* digits = q;
            while (q != end && is_digit(*q)) ++q;
            int_digits = q - digits;
        } else {
            return Token::Fault;
        }
        if (int_digits > kSafeMagnitude) return Token::Fault;
        after = q;
        if (q == end) return complete;
        if (*q == '.') {
            ++q;
            if (q == end) return short_text;
            if (!is_digit(*q)) return Token::Fault;
            while (q != end && is_digit(*q)) ++q;
            after = q;
            if (q == end) return complete;
        }
        if (*q == 'e' || *q == 'E') {
            ++q;
            bool negative = false;
            if (q != end && (*q == '+' || *q == '-')) negative = *q++ == '-';
            if (q == end) return short_text;
            if (!is_digit(*q)) return Token::Fault;
            std::int64_t exponent = 0;
            const char* digits = q;
            while (q != end && is_digit(*q)) {
                if (q - digits < 8) exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (q == end && !eof) return Token::More;
            if (q - digits > 6) return Token::Fault;
            if (!negative && int_digits + exponent >= kSafeMagnitude) return Token::Fault;
            after = q;
        }
        return Token::Ok;
    }

    static Token literal(const char* p, const char* end, bool eof, std::string_view word, const char*& after) {
        if (static_cast<std::size_t>(end - p) < word.size()) return eof ? Token::Fault : Token::More;
        if (std::memcmp(p, word.data(), word.size()) != 0) return Token::Fault;
        after = p + word.size();
        return Token::Ok;
    }

    State state_ = State::Value;
    std::string kinds_;  // '{' or '[' for each open container
    std::vector<Partial> partials_;
    const Node* next_node_;              // what is selected of the next value, if anything
    std::ptrdiff_t capture_depth_ = -1;  // kinds_.size() outside the value built whole
    const char* capture_from_ = nullptr;
    std::string captured_;  // its text from earlier pieces
    Value result_;
};

}  // namespace

std::optional<Object> read_selected(std::string_view text, const Selection& selection) {
    Scanner scanner(selection);
    const char* restart = nullptr;
    if (scanner.run(text.data(), text.data() + text.size(), true, restart) != Scanner::Step::Done) return std::nullopt;
    return scanner.take_result();
}

std::optional<Object> read_selected(int fd, const Selection& selection, std::size_t piece) {
    Scanner scanner(selection);
    std::size_t capacity = std::max<std::size_t>(piece, 1);
    auto buffer = std::make_unique<char[]>(capacity);
    std::size_t held = 0;
    off_t offset = 0;
    bool eof = false;
    for (;;) {
        while (held < capacity && !eof) {
            const ssize_t got = ::pread(fd, buffer.get() + held, capacity - held, offset);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) eof = true;
            held += static_cast<std::size_t>(got);
            offset += got;
        }
        const char* restart = nullptr;
        const Scanner::Step step = scanner.run(buffer.get(), buffer.get() + held, eof, restart);
        if (step == Scanner::Step::Done) return scanner.take_result();
        if (step == Scanner::Step::Fault) return std::nullopt;
        scanner.keep_captured(restart);
        const auto kept = static_cast<std::size_t>(buffer.get() + held - restart);
        if (kept == capacity) {
            // One token longer than a piece: room for it.
            capacity *= 2;
            auto larger = std::make_unique<char[]>(capacity);
            std::memcpy(larger.get(), buffer.get(), kept);
            buffer = std::move(larger);
        } else {
            std::memmove(buffer.get(), restart, kept);
        }
        held = kept;
        scanner.moved_to(buffer.get());
    }
}

}  // namespace vantro::json
