#pragma once
// The JSON value model shared by settings documents, protocol messages and
// the command bridge: objects keep their members in order, integers stay
// exact as 64-bit values, and the reader reports where it stopped.
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace vantro::json {

// How deeply arrays and objects may nest in a document the reader accepts.
inline constexpr int kMaxNesting = 127;

class Value;
struct Member;

// Declared before the Array alias so that its enumerators shadow nothing.
enum class Kind { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

using Array = std::vector<Value>;

// An ordered map. Inserting appends, storing under an existing key replaces
// the value in place, erasing closes the gap without moving other keys.
// Objects with many members keep a hash index beside the member vector; it
// is maintained by the mutating calls and dropped when members are handed out
// for change (non-const begin/end), after which lookups scan until the next
// mutating lookup rebuilds it. Const calls never change the object, so a
// const Object may be read from several threads.
class Object {
public:
    Object();
    Object(std::initializer_list<Member> members);
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;
    ~Object();

    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t count);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces in place when the key exists, otherwise appends.
    Value& set(std::string key, Value value);
    // Returns the value under key, appending a null member when missing.
    Value& operator[](std::string_view key);
    // Keeps the order of the remaining members; false when the key was absent.
    bool erase(std::string_view key);

    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;
    std::vector<Member>::iterator begin();
    std::vector<Member>::iterator end();
    const std::vector<Member>& members() const;

    bool operator==(const Object& other) const;

private:
    friend class Reader;
    struct Index;

    // Position of key, or npos; builds the index when the object is large.
    std::size_t locate(std::string_view key);
    std::size_t scan(std::string_view key) const;
    void rebuild_index();
    // Merges members repeated under one key: first position, last value.
    void merge_duplicates();

    std::vector<Member> members_;
    // Only for large objects: maps a key to its member position.
    std::unique_ptr<Index> index_;
};

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    // Signed integers that are not negative are held as unsigned, as the reader does.
    Value(int v) : Value(static_cast<long long>(v)) {}
    Value(long v) : Value(static_cast<long long>(v)) {}
    Value(long long v) {
        if (v < 0) data_ = static_cast<std::int64_t>(v);
        else data_ = static_cast<std::uint64_t>(v);
    }
    Value(unsigned v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(unsigned long v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(unsigned long long v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Double; }
    // True for the unsigned and signed 64-bit kinds (not for a whole double).
    bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Signed; }

    bool as_bool() const { return std::get<bool>(data_); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
    std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
    double as_double() const { return std::get<double>(data_); }
    // Any number kind converted to double.
    double to_double() const;
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // Member lookup that is null-safe on non-objects.
    const Value* find(std::string_view key) const { return is_object() ? as_object().find(key) : nullptr; }

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member& other) const = default;
};

// Inline: the reader and the writer go through these for every object.
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
inline const std::vector<Member>& Object::members() const { return members_; }

struct ParseError {
    std::string description;  // e.g. "trailing comma"
    std::size_t line = 0;     // 1-based
    std::size_t column = 0;   // 1-based, counted in bytes
    // "{description} at line {line} column {column}"
    std::string detail() const;
};

// Parses one JSON value surrounded by optional space, tab, LF and CR.
std::expected<Value, ParseError> parse(std::string_view text);
// The same for a caller that owns a large text and may drop what has been
// read: release(upto) is called now and then with a position in the text
// before which the reader will never look again, not even to report a fault.
// Everything before it has been read successfully.
using Release = std::function<void(const char* upto)>;
std::expected<Value, ParseError> parse(std::string_view text, const Release& release);

// The two-space pretty layout of settings files, without a final line feed.
// Doubles use the shortest digits that read back to the same value; NaN and
// infinities cannot come from the reader and are written as null.
std::string write_pretty(const Value& value);
void write_pretty(const Value& value, std::string& out);
void write_pretty(const Object& object, std::string& out);
// The same layout handed to sink in pieces of about a megabyte, so that a
// large document is never held twice in memory. Stops as soon as sink
// returns false, and then returns false.
bool write_pretty(const Object& object, const std::function<bool(std::string_view)>& sink);
// No spaces at all: protocol messages and the command bridge.
std::string write_compact(const Value& value);
void write_compact(const Value& value, std::string& out);
void write_compact(const Object& object, std::string& out);

}  // namespace vantro::json
