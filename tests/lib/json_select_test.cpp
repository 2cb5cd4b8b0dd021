#include "lib/json_select.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantro::json {
namespace {

// What the selected read must give: the exact reader's document cut down to
// the selection.
Value pruned(const Value& value, const Selection::Node& node) {
    if (node.whole || !value.is_object()) return value;
    Object out;
    for (const Member& member : value.as_object()) {
        const auto named = node.members.find(member.key);
        const Selection::Node* child = named != node.members.end() ? &named->second : node.each.get();
        if (child != nullptr) out.set(member.key, pruned(member.value, *child));
    }
    return out;
}

// A file holding `text`, read back through a descriptor.
class TextFile {
public:
    explicit TextFile(std::string_view text) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantro-select-XXXXXX").string();
        fd_ = ::mkstemp(pattern.data());
        path_ = pattern;
        EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ~TextFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The selected read, in memory and from a file in pieces of several sizes
// (tokens and captured values then cross piece boundaries), gives the exact
// reader's document cut down, or nothing; never something the exact reader
// would not give. Returns whether every reading vouched for the text.
bool agrees(std::string_view text, const Selection& selection, const std::string& context) {
    const auto exact = parse(text);
    const bool readable = exact && exact->is_object();
    bool vouched = true;
    const auto check = [&](const std::optional<Object>& got, const std::string& how) {
        if (!got) {
            vouched = false;
            return;
        }
        EXPECT_TRUE(readable) << context << " (" << how << "): read a text the exact reader refuses";
        if (readable) {
            EXPECT_EQ(Value(*got), pruned(*exact, selection.root())) << context << " (" << how << ")";
        }
    };
    const TextFile file(text);
    for (const Scan scan : {Scan::Best, Scan::Portable}) {
        const std::string code = scan == Scan::Best ? "best code" : "portable code";
        check(read_selected(text, selection, scan), "in memory, " + code);
        for (const std::size_t piece : {1, 2, 3, 7, 64, 4096})
            check(read_selected(file.fd(), selection, piece, scan), "pieces of " + std::to_string(piece) + ", " + code);
    }
    return vouched;
}

const std::string kDocument = R"({
  "numStartups": 412,
  "ratio": -0.25, "big": 123456789012345678901234, "tiny": 1E-7, "neg": -0, "exp": 2.5e+10,
  "flags": [true, false, null, [], {}, [[1]], ""],
  "mcpServers": {
    "one": {"command": "npx", "args": ["-y", "caf\u00e9 \"q\" \\ \/ \ud83d\ude00 \b\f\n\r\t"], "env": {}},
    "two": {"url": "https://x.test/mcp", "headers": {"A": "Grüße 日本語 🙂"}},
    "one": {"command": "uvx"}
  },
	"projects": {
    "/p/a": {"mcpServers": {"s": {"command": "a"}}, "history": [{"display": "line\nbreak", "n": 1.5}], "disabledMcpServers": ["s"]},
    "/p/b": {"history": [], "mcp\u0053ervers": {"t": {"command": "b"}}},
    "/p/c": 7,
    "/p/a": {"mcpServers": {"u": {"url": "https://u.test"}}, "allowedTools": []}
  },
  "tipsHistory": {"x": 1},
  "projects2": "not projects"
}
)";

std::vector<const Selection*> selections() {
    static const std::vector<Selection> all = [] {
        std::vector<Selection> made(6);
        made[0].add({"mcpServers"});
        made[1].add({"projects", "/p/a", "mcpServers"}).add({"projects", "/p/a", "disabledMcpServers"});
        made[2].add({"mcpServers"}).add_each({"projects"}, {"mcpServers"});
        made[3].add_each({"projects"}, {});
        made[4].add({});
        return made;  // made[5] selects nothing below the top
    }();
    std::vector<const Selection*> out;
    for (const Selection& selection : all) out.push_back(&selection);
    return out;
}

TEST(JsonSelect, BuildsOnlyTheSelectedPartsAsTheExactReaderReadsThem) {
    for (const Selection* selection : selections())
        EXPECT_TRUE(agrees(kDocument, *selection, "selection " + selection->fingerprint()));

    const auto scopes = read_selected(kDocument, *selections()[2]);
    ASSERT_TRUE(scopes);
    // Repeated keys: first position, last value; an escaped key is its text.
    EXPECT_EQ(
        write_compact(*scopes),
        R"({"mcpServers":{"one":{"command":"uvx"},"two":{"url":"https://x.test/mcp","headers":{"A":"Grüße 日本語 🙂"}}},)"
        R"("projects":{"/p/a":{"mcpServers":{"u":{"url":"https://u.test"}}},"/p/b":{"mcpServers":{"t":{"command":"b"}}},"/p/c":7}})");
}

// Every kind of fault at every position of the document: the selected read
// never vouches for a text the exact reader refuses, and the exact reader's
// fault is then what the caller reports.
TEST(JsonSelect, VouchesForNoTextTheExactReaderRefuses) {
    const std::vector<std::string> inserts = {",", "}", "]", "{", "[", "\"", ":",   "\\",      "\x01", "\xff", "\xc3",
                                              "x", "0", "-", ".", "e", " ",  "\\u", "\\ud83d", "\n",   "1e400"};
    const Selection& selection = *selections()[2];
    int refused = 0;
    for (std::size_t at = 0; at <= kDocument.size(); ++at) {
        std::vector<std::string> variants;
        if (at < kDocument.size()) variants.push_back(kDocument.substr(0, at) + kDocument.substr(at + 1));
        for (const std::string& insert : inserts) {
            variants.push_back(kDocument.substr(0, at) + insert + kDocument.substr(at));
            if (at < kDocument.size()) variants.push_back(kDocument.substr(0, at) + insert + kDocument.substr(at + 1));
        }
        for (const std::string& variant : variants) {
            const Selection& one = at % 7 == 0 ? *selections()[at % 6] : selection;
            agrees(variant, one, "fault at " + std::to_string(at));
            if (!parse(variant)) ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(JsonSelect, LeavesNumbersNearTheEdgeOfADoubleAndDeepNestingToTheExactReader) {
    for (const char* text :
         {R"({"a": 1e308})", R"({"a": 1e309})", R"({"a": -1e400})", R"({"a": 1e-400})", R"({"a": 0.0000001e310})",
          R"({"a": 1e0000000001})", R"({"a": 18446744073709551616})", "[1]", "\"s\"", "", "  ", "{} x", "{}"})
        agrees(text, *selections()[0], text);
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth - 1), '[').insert(0, "{\"a\":") +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    EXPECT_TRUE(agrees(nested(kMaxNesting), *selections()[4], "deepest"));
    EXPECT_FALSE(agrees(nested(kMaxNesting + 1), *selections()[4], "too deep"));
    EXPECT_FALSE(parse(nested(kMaxNesting + 1)));
}

// Cases from a public JSON test suite, read with each selection.
TEST(JsonSelect, AgreesWithTheExactReaderOnTheConformanceSuite) {
    const std::filesystem::path folder = VANTRO_SOURCE_DIR "/tests/data/json-conformance/test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        for (const Selection* selection : selections())
            agrees(content.str(), *selection, entry.path().filename().string());
    }
}

}  // namespace
}  // namespace vantro::json
