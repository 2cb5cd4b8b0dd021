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
bool agrees(std::string_view text, const Selection& selection, const std::string& context, bool in_pieces = true) {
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
    for (const Scan scan : {Scan::Best, Scan::Portable}) {
        const std::string code = scan == Scan::Best ? "best code" : "portable code";
        check(read_selected(text, selection, scan), "in memory, " + code);
        if (!in_pieces) continue;
        const TextFile file(text);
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
            // Every position in memory; in pieces from a file at some.
            const Selection& one = at % 7 == 0 ? *selections()[at % 6] : selection;
            agrees(variant, one, "fault at " + std::to_string(at), at % 7 == 0);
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

// The change a command makes: a value put at a key path, the objects on the
// way made where missing (as the settings layer does); nothing when one on
// the way is not an object.
void put(Object& document, const std::vector<std::string>& path, const Value& value) {
    Object* current = &document;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Value* next = current->find(path[i]);
        if (next == nullptr) next = &current->set(path[i], Object{});
        if (!next->is_object()) return;
        current = &next->as_object();
    }
    current->set(path.back(), value);
}

// The streamed rewrite gives write_pretty of the exact reader's document
// with the same change, or declines; with pieces of several sizes.
bool rewrite_agrees(std::string_view text, const Selection& selection, const std::vector<std::string>& path,
                    const Value& value, const std::string& context) {
    const auto exact = parse(text);
    const auto before = read_selected(text, selection);
    if (!before) return false;
    Object whole = exact->as_object();
    put(whole, path, value);
    Object changed = *before;
    put(changed, path, value);
    const std::string expected = write_pretty(whole);
    const TextFile file(text);
    bool vouched = true;
    for (const Scan scan : {Scan::Best, Scan::Portable})
        for (const std::size_t piece : {1, 5, 64, 4096}) {
            std::string written;
            std::string seen;
            const bool done = rewrite_selected(
                file.fd(), selection, *before, changed,
                [&](std::string_view part) {
                    written += part;
                    return true;
                },
                [&](std::string_view part) { seen += part; }, piece, scan);
            if (!done) {
                vouched = false;
                continue;
            }
            if (written != expected) {
                std::size_t at = 0;
                while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
                ADD_FAILURE() << context << ", pieces of " << piece << ": written differs at " << at << ": \""
                              << written.substr(at > 40 ? at - 40 : 0, 100) << "\" instead of \""
                              << expected.substr(at > 40 ? at - 40 : 0, 100) << "\"";
            }
            EXPECT_EQ(seen, text) << context;
        }
    return vouched;
}

TEST(JsonSelect, RewritesTheFileAsTheWriterWritesTheChangedDocument) {
    const Value entry = Object{{"command", "npx"}, {"args", Array{"-y", "a\"b\u00e9/"}}};
    const struct {
        std::vector<std::string> path;
        Value value;
    } changes[] = {
        {{"mcpServers"}, Object{{"new", entry}}},
        {{"mcpServers"}, Object{}},
        {{"projects", "/p/a", "mcpServers"}, Object{{"s", entry}, {"t", entry}}},
        {{"projects", "/p/a", "disabledMcpServers"}, Array{"x"}},
        {{"projects", "/p/new", "mcpServers"}, Object{{"s", entry}}},
        {{"projects", "/p/c", "mcpServers"}, Object{}},  // not an object on the way: no change
        {{"mcpServers"}, Value(1.5)},
    };
    Selection local;
    local.add({"mcpServers"});
    local.add({"projects", "/p/a", "mcpServers"}).add({"projects", "/p/a", "disabledMcpServers"});
    local.add({"projects", "/p/new", "mcpServers"}).add({"projects", "/p/c", "mcpServers"});
    for (const auto& [path, value] : changes) {
        const std::string context = "change at " + path.back();
        std::string unique_projects = kDocument;
        unique_projects.replace(unique_projects.rfind("\"/p/a\""), 6, "\"/p/d\"");
        EXPECT_TRUE(rewrite_agrees(unique_projects, local, path, value, context)) << context;
        // A selected object repeated: its other members come from the last.
        EXPECT_FALSE(rewrite_agrees(kDocument, local, path, value, context)) << context;
        // Numbers, escapes and empty containers in the text go through the
        // writer's forms.
        EXPECT_TRUE(rewrite_agrees(
            R"({"n": [1.50, -0, 1E2, 123456789012345678901, -12, 0.1e-3], "s": "\/\u00e9\u0001\ud83d\ude00\"",)"
            R"( "e": {}, "a": [], "mcpServers": {"x": {}}, "t": [{"k": [[]]}]})",
            local, path, value, context))
            << context;
    }
    // A key repeated outside the selection needs the whole document.
    EXPECT_FALSE(rewrite_agrees(R"({"a": 1, "a": 2, "mcpServers": {}})", local, {"mcpServers"}, Object{}, "repeated"));
    EXPECT_TRUE(rewrite_agrees(R"({"mcpServers": {"a": 1}, "b": 0, "mcpServers": {"b": 2}})", local, {"mcpServers"},
                               Object{{"c", 3}}, "repeated selected key"));
}

// Every kind of fault at some positions: the rewrite declines, or agrees.
TEST(JsonSelect, RewritesNothingItCannotVouchFor) {
    Selection selection;
    selection.add({"mcpServers"}).add_each({"projects"}, {"mcpServers"});
    for (std::size_t at = 0; at <= kDocument.size(); at += 3)
        for (const std::string insert : {",", "}", "\"", "\\", "\x01", "\xc3", "x", "0", " ", "\\u", "1e400"}) {
            const std::string variant = kDocument.substr(0, at) + insert + kDocument.substr(at);
            rewrite_agrees(variant, selection, {"mcpServers"}, Object{{"z", 1}}, "fault at " + std::to_string(at));
        }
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
