/*
 * Checks the JSON reader and writer by parsing literal texts and comparing the outcome with exact
 * strings: the written form of what was read, or the fault detail with its line and column.
 * Faults, the nesting limit, very long numbers, release of read text, repeated keys and the UTF-8
 * checks cover the reader. Number kinds, shortest double forms, the pretty layout and escaping
 * cover the writer. Object tests cover member order and lookup after edits, and a conformance
 * folder checks that every text read writes back to the same value.
 */
#include "lib/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace vantro::json {
namespace {

// Folds both outcomes into one comparable string, so a single EXPECT_EQ covers a fault case. If an
// expected fault parses instead, the message shows the compact form of what was read rather than
// just a failed check.
std::string fault(std::string_view text) {
    auto parsed = parse(text);
    if (parsed) return "parsed: " + write_compact(*parsed);
    return parsed.error().detail();
}

// One input text and the exact fault detail the reader must report for it.
struct FaultCase {
    std::string text;
    std::string detail;
};

// The column is the 1-based position of the character where the reader stopped. For "{\"a\": 1,}"
// the closing brace is the 9th character, so the fault is at column 9. At end of input it is the
// last character read, and empty input gives column 0.
TEST(JsonReader, ReportsEachFaultWhereTheReaderStopped) {
    const FaultCase cases[] = {
        // Structure.
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"[,1]", "expected value at line 1 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        // Literals.
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"[tru]", "expected ident at line 1 column 5"},
        // Strings.
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"[\"\xC3\x28\", 1]", "invalid unicode code point at line 1 column 5"},
        // Numbers.
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-x", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"-1.7976931348623159e308", "number out of range at line 1 column 23"},
        // An exponent beyond 32 bits stops at the digit that overflowed.
        {"1e99999999999", "number out of range at line 1 column 12"},
        // Lines: a position right after a line feed is column 0 of the next line.
        {"{\n  \"a\": [1,\n    ]\n}", "trailing comma at line 3 column 5"},
        {"{\n", "EOF while parsing an object at line 2 column 0"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    };
    // The input is streamed on failure because several inputs differ only in one escaped byte.
    for (const auto& [text, detail] : cases) EXPECT_EQ(fault(text), detail) << "input: " << text;
}

// Depth counts each open bracket or brace. The 128th one is refused at its own column.
TEST(JsonReader, LimitsNestingTo127Levels) {
    const std::string deepest_allowed = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(deepest_allowed).has_value());
    EXPECT_EQ(fault(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");
    // The 65th character opens the first object, and the 66th is a brace where a key string must
    // be. That fault comes before the depth limit is reached.
    EXPECT_EQ(fault(std::string(64, '[') + std::string(64, '{') ), "key must be a string at line 1 column 66");
    // A hundred thousand open brackets still stop at column 128, so the reader gives up at the
    // limit instead of reading on to the end.
    EXPECT_EQ(fault(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    // Each "{\"a\":" is 5 characters. 127 of them take 635 columns, so the 128th brace is at
    // column 636.
    EXPECT_EQ(fault(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, RefusesAMillionDigitNumberWithoutTrouble) {
    // A million-digit integer overflows a double and is refused at its last digit, column 1000000.
    EXPECT_EQ(fault(std::string(1000000, '7')), "number out of range at line 1 column 1000000");
    // A value that underflows is read as 0.0 instead of being refused.
    const auto tiny = parse("0." + std::string(1000000, '0') + "1");
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->as_double(), 0.0);
}

// A caller may drop text the reader has released; scribbling over it must
// change nothing, not even the position of a late fault.
TEST(JsonReader, NeverLooksBackAtReleasedText) {
    std::string body = "{\n";
    // Grows the body to at least 3 MiB (3u << 20 bytes), so the reader releases text more than
    // once before the ending.
    for (int i = 0; body.size() < 3u << 20; ++i)
        body += "  \"k" + std::to_string(i) + "\": [\"caf\xC3\xA9 \\\"quoted\\\"\", 1.5, {\"a\": null}],\n";
    // The endings are a valid close, a broken literal, a trailing comma and an early end of input.
    // Faults are therefore checked after release as well as success.
    for (const std::string ending : {"  \"last\": true\n}", "  \"last\": tru\n}", "  \"last\": [1,\n  ]\n}", "  \"last\": 1"}) {
        std::string text = body + ending;
        const auto expected = parse(text);
        // Marks the start of the text not yet overwritten. Each callback moves it forward to where
        // the reader released up to.
        const char* released = text.data();
        int releases = 0;
        const auto scribbled = parse(text, [&](const char* upto) {
            EXPECT_GE(upto, released);
            // 0xFF is not valid UTF-8 in any position. Rereading any released byte would change
            // the result or the fault.
            std::fill(const_cast<char*>(released), const_cast<char*>(upto), '\xFF');
            released = upto;
            ++releases;
        });
        // Without at least two releases the scribbling would test nothing.
        EXPECT_GE(releases, 2);
        // The result must match a parse of the untouched text, down to the fault position in the
        // detail.
        ASSERT_EQ(scribbled.has_value(), expected.has_value()) << ending;
        if (expected) EXPECT_EQ(*scribbled, *expected);
        else EXPECT_EQ(scribbled.error().detail(), expected.error().detail());
    }
}

TEST(JsonReader, KeepsTheFirstPositionAndTheLastValueOfARepeatedKey) {
    // "a" keeps its first slot ahead of "b" but takes the later value 3.
    EXPECT_EQ(write_compact(*parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    // The same for an object large enough to be indexed.
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats k3 and k39 after 40 distinct keys. The object stays at 40 members, with k3 still at
    // index 3.
    text += "\"k3\":\"again\",\"k39\":null}";
    const Value value = *parse(text);
    const Object& object = value.as_object();
    ASSERT_EQ(object.size(), 40u);
    EXPECT_EQ(object.members()[3].key, "k3");
    EXPECT_EQ(object.members()[3].value, Value("again"));
    EXPECT_TRUE(object.members()[39].value.is_null());
    // Lookup of an untouched key must still work after the repeats replaced values in place.
    EXPECT_EQ(*object.find("k20"), Value(20));
}

// Strings are checked sixteen bytes at a time where possible, so each case
// is tried at every offset around a block boundary.
TEST(JsonReader, ChecksTheUtf8OfStringsAtAnyOffset) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"\xC3\xA9", true},                   // é
        {"\xE2\x82\xAC", true},               // €
        {"\xF0\x9F\x98\x80", true},           // 😀
        {"\xED\x9F\xBF\xEE\x80\x80", true},   // U+D7FF U+E000
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},  // U+FFFF U+10FFFF
        {"\x80", false},                      // continuation without lead
        {"\xC3", false},                      // cut short
        {"\xC3\x28", false},
        {"\xC0\xAF", false},                  // overlong
        {"\xE0\x80\xAF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xED\xA0\x80", false},              // surrogate
        {"\xF4\x90\x80\x80", false},          // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xFF", false},
    };
    for (const auto& [bytes, valid] : cases) {
        // Offsets 0 to 33 put the sequence at every position across two 16-byte blocks and into a
        // third.
        for (std::size_t offset = 0; offset < 34; ++offset) {
            // The trailing lengths 0, 1, 15 and 17 vary where the string ends relative to a block.
            for (const std::size_t after : {0, 1, 15, 17}) {
                const std::string text = "\"" + std::string(offset, 'a') + bytes + std::string(after, 'b') + "\"";
                const auto parsed = parse(text);
                ASSERT_EQ(parsed.has_value(), valid) << "offset " << offset << " after " << after;
                if (!valid) {
                    // The fault column is the text size, which is the closing quote. Invalid UTF-8
                    // is thus reported at the end of the string, not at the bad byte.
                    EXPECT_EQ(parsed.error().detail(),
                              "invalid unicode code point at line 1 column " + std::to_string(text.size()));
                }
            }
        }
    }
}

// A number literal, the kind it must read as, and its exact written form.
struct NumberCase {
    std::string literal;
    Kind kind;
    std::string written;
};

TEST(JsonNumbers, KeepIntegersExactAndWriteDoublesInShortestForm) {
    // Integers that fit an unsigned 64-bit value read as Unsigned, and negatives that fit a signed
    // one read as Signed. Anything else, including -0 and any fraction or exponent, reads as
    // Double. Doubles keep a trailing ".0" up to 1e15 and switch to exponent form at 1e16 and
    // below 0.00001.
    const NumberCase cases[] = {
        {"10", Kind::Unsigned, "10"},
        {"0", Kind::Unsigned, "0"},
        {"-10", Kind::Signed, "-10"},
        {"18446744073709551615", Kind::Unsigned, "18446744073709551615"},
        {"18446744073709551616", Kind::Double, "1.8446744073709552e19"},
        {"-9223372036854775808", Kind::Signed, "-9223372036854775808"},
        {"-9223372036854775809", Kind::Double, "-9.223372036854776e18"},
        {"-0", Kind::Double, "-0.0"},
        {"1e3", Kind::Double, "1000.0"},
        {"1E+2", Kind::Double, "100.0"},
        {"1.0", Kind::Double, "1.0"},
        {"0.1e1", Kind::Double, "1.0"},
        {"0.0", Kind::Double, "0.0"},
        {"123.456", Kind::Double, "123.456"},
        {"2.5E-3", Kind::Double, "0.0025"},
        {"0.00001", Kind::Double, "0.00001"},
        {"0.000001", Kind::Double, "1e-6"},
        {"1e-7", Kind::Double, "1e-7"},
        {"1e15", Kind::Double, "1000000000000000.0"},
        {"9999999999999998e0", Kind::Double, "9999999999999998.0"},
        {"1e16", Kind::Double, "1e16"},
        {"1e21", Kind::Double, "1e21"},
        {"1.5e300", Kind::Double, "1.5e300"},
        {"-2.5e-300", Kind::Double, "-2.5e-300"},
        {"5e-324", Kind::Double, "5e-324"},
        {"1e-400", Kind::Double, "0.0"},
        {"-1e-400", Kind::Double, "-0.0"},
        {"0e99999999999", Kind::Double, "0.0"},
        {"1.7976931348623157e308", Kind::Double, "1.7976931348623157e308"},
        {"0.30000000000000004", Kind::Double, "0.30000000000000004"},
        // Correct rounding past 19 digits: exactly halfway rounds to even, a hair above rounds up.
        {"1.00000000000000011102230246251565404236316680908203125", Kind::Double, "1.0"},
        {"1.00000000000000011102230246251565404236316680908203126", Kind::Double, "1.0000000000000002"},
        {"2.2250738585072011e-308", Kind::Double, "2.225073858507201e-308"},
    };
    for (const auto& [literal, kind, written] : cases) {
        const auto parsed = parse(literal);
        ASSERT_TRUE(parsed.has_value()) << literal << ": " << parsed.error().detail();
        EXPECT_EQ(parsed->kind(), kind) << literal;
        // Each written form must also parse back to an equal value, which holds the shortest form
        // to an exact round trip.
        EXPECT_EQ(write_compact(*parsed), written) << literal;
        // What is written reads back to the same value.
        EXPECT_EQ(*parse(written), *parsed) << literal;
    }
}

TEST(JsonNumbers, WritesValuesBuiltInCode) {
    EXPECT_EQ(write_compact(Value(-5)), "-5");
    EXPECT_EQ(write_compact(Value(5)), "5");
    // A non-negative integer built in code is Unsigned, like one read from text.
    EXPECT_EQ(Value(5).kind(), Kind::Unsigned);
    EXPECT_EQ(write_compact(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(write_compact(Value(1e100)), "1e100");
    EXPECT_EQ(write_compact(Value(0.5)), "0.5");
    // Not finite values cannot be read, and are written as null.
    EXPECT_EQ(write_compact(Value(std::nan(""))), "null");
    EXPECT_EQ(write_compact(Value(-std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonWriter, WritesThePrettyLayout) {
    // Two-space indent per level, ": " after keys, and empty containers stay on one line as {} or
    // [].
    const std::string pretty =
        "{\n"
        "  \"b\": 1,\n"
        "  \"a\": {\n"
        "    \"y\": 2,\n"
        "    \"x\": []\n"
        "  },\n"
        "  \"list\": [\n"
        "    true,\n"
        "    null,\n"
        "    {},\n"
        "    [\n"
        "      -1.5,\n"
        "      \"text\"\n"
        "    ],\n"
        "    {\n"
        "      \"k\": false\n"
        "    }\n"
        "  ]\n"
        "}";
    const auto from_compact = parse(R"({"b":1,"a":{"y":2,"x":[]},"list":[true,null,{},[-1.5,"text"],{"k":false}]})");
    ASSERT_TRUE(from_compact.has_value());
    EXPECT_EQ(write_pretty(*from_compact), pretty);
    // Reading the pretty text and writing it again gives the same text.
    EXPECT_EQ(write_pretty(*parse(pretty)), pretty);
    EXPECT_EQ(write_compact(*parse(pretty)), R"({"b":1,"a":{"y":2,"x":[]},"list":[true,null,{},[-1.5,"text"],{"k":false}]})");
    std::string from_object;
    // This overload appends the layout of an Object to a caller's string.
    write_pretty(from_compact->as_object(), from_object);
    EXPECT_EQ(from_object, pretty);
    EXPECT_EQ(write_pretty(Value("scalar")), "\"scalar\"");
    EXPECT_EQ(write_pretty(Value(Object{})), "{}");
    EXPECT_EQ(write_pretty(Value(Array{})), "[]");
}

TEST(JsonWriter, EscapesOnlyWhatMustBeEscaped) {
    const struct {
        std::string json;
        std::string written;
    } cases[] = {
        {R"("\u00e9\/")", "\"\xC3\xA9/\""},
        {R"("quote \" backslash \\")", R"("quote \" backslash \\")"},
        {R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {R"("\u0000\u0001\u001F\u007f")", "\"\\u0000\\u0001\\u001f\x7F\""},
        {R"("\uD83D\uDE00 \u20AC")", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\""},
        {"\"raw \xE2\x82\xAC\"", "\"raw \xE2\x82\xAC\""},
    };
    for (const auto& [json, written] : cases) {
        const auto parsed = parse(json);
        ASSERT_TRUE(parsed.has_value()) << json;
        EXPECT_EQ(write_compact(*parsed), written) << json;
    }
    EXPECT_EQ(write_compact(Value(Object{{"k\"ey", 1}})), R"({"k\"ey":1})");
    EXPECT_EQ(parse(R"("\u0000")")->as_string(), std::string(1, '\0'));
}

TEST(JsonObject, KeepsOrderAcrossInsertReplaceAndErase) {
    // Each pass starts with count members. Setting k1 and k2 replaces them in place and "new" is
    // appended. Erasing k0 and k3 leaves count - 1 members, starting k1, k2, k4.
    for (const int count : {6, 60}) {  // scanned and indexed objects
        Object object;
        for (int i = 0; i < count; ++i) object.set("k" + std::to_string(i), i);
        object.set("k1", "replaced");
        object["k2"] = "via brackets";
        object["new"] = true;
        EXPECT_TRUE(object.erase("k0"));
        // erase reports whether anything was removed, so a second erase of the same key returns
        // false.
        EXPECT_FALSE(object.erase("k0"));
        EXPECT_TRUE(object.erase("k3"));
        ASSERT_EQ(object.size(), static_cast<std::size_t>(count - 1));
        EXPECT_EQ(object.members()[0].key, "k1");
        EXPECT_EQ(object.members()[0].value, Value("replaced"));
        EXPECT_EQ(object.members()[1].value, Value("via brackets"));
        EXPECT_EQ(object.members()[2].key, "k4");
        EXPECT_EQ(object.members().back().key, "new");
        // Every surviving key is still found after the edits, which checks the lookup against the
        // reordered members.
        for (int i = 4; i < count; ++i) ASSERT_EQ(*object.find("k" + std::to_string(i)), Value(i));
        EXPECT_EQ(object.find("k0"), nullptr);
        EXPECT_EQ(std::as_const(object).find("k3"), nullptr);

        // Keys changed through the mutable iterators are found under their new names.
        for (Member& member : object)
            if (member.key == "new") member.key = "renamed";
        // Renaming through iterators must drop the old name and find the new one through both the
        // const and the mutable find.
        EXPECT_EQ(std::as_const(object).find("new"), nullptr);
        EXPECT_EQ(*std::as_const(object).find("renamed"), Value(true));
        EXPECT_EQ(*object.find("renamed"), Value(true));

        // A copy compares equal and answers lookups on its own.
        const Object copy = object;
        EXPECT_EQ(copy, object);
        EXPECT_EQ(*copy.find("k1"), Value("replaced"));
    }
}

// Cases from a public JSON test suite: y_ must be read, n_ refused, i_ either.
TEST(JsonReader, PassesTheConformanceSuite) {
    // The folder path is the source root glued to a literal suffix.
    const std::filesystem::path folder = VANTRO_SOURCE_DIR "/tests/data/json-conformance/test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "the conformance cases are missing from " << folder;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        const auto parsed = parse(content.str());
        // Files named y_ must be read and n_ refused. Any other prefix only goes through the round
        // trip below.
        if (name.starts_with("y_")) {
            EXPECT_TRUE(parsed.has_value()) << name << ": " << parsed.error().detail();
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(parsed.has_value()) << name;
        }
        if (parsed) {
            // Anything that was read must write pretty and read back to an equal value.
            EXPECT_EQ(*parse(write_pretty(*parsed)), *parsed) << name;
        }
        ++checked;
    }
    // A positive count shows the folder really held cases, not just that it exists.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace vantro::json
