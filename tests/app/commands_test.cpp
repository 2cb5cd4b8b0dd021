#include "app/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_home.h"

namespace vantro {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

class CommandTableTest : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        // Echoes every argument it declares, so decoding shows in the result.
        table.add({.name = "echo",
                   .args = {{"text", ArgType::String},
                            {"flag", ArgType::Bool},
                            {"original", ArgType::OptionalString},
                            {"count", ArgType::Unsigned},
                            {"names", ArgType::StringArray},
                            {"list", ArgType::Array},
                            {"map", ArgType::Object},
                            {"entry", ArgType::Any}},
                   .gate = Gate::None,
                   .gate_key = "client",
                   .run = [this](const CommandArgs& args) -> Result<json::Value> {
                       ++runs;
                       auto original = args.optional_string("original");
                       json::Array names;
                       for (auto& name : args.string_array("names")) names.emplace_back(name);
                       return json::Object{{"text", args.string("text")},
                                           {"flag", args.boolean("flag")},
                                           {"original", original ? json::Value(*original) : json::Value()},
                                           {"count", args.unsigned_integer("count")},
                                           {"names", std::move(names)},
                                           {"list", args.array("list")},
                                           {"map", args.object("map")},
                                           {"entry", args.any("entry")}};
                   }});
        for (Gate gate : {Gate::RequireAccess, Gate::ResolveTarget}) {
            table.add({.name = gate == Gate::RequireAccess ? "gated" : "resolved",
                       .args = {{"client", ArgType::String}},
                       .gate = gate,
                       .gate_key = "client",
                       .run = [this](const CommandArgs& args) -> Result<json::Value> {
                           ++runs;
                           return args.target().config_path.string();
                       }});
        }
        table.add({.name = "throws",
                   .args = {},
                   .gate = Gate::None,
                   .gate_key = "client",
                   .run = [](const CommandArgs&) -> Result<json::Value> { throw std::runtime_error("boom"); }});
    }

    Result<std::string> call(std::string_view name, std::string_view args) {
        auto parsed = json::parse(args);
        if (!parsed) return fail("bad test arguments");
        auto result = table.call(name, *parsed);
        if (!result) return fail(result.error());
        return json::write_compact(*result);
    }

    static std::string echo_args(std::string_view replace_key = "", std::string_view with = "") {
        const std::pair<std::string_view, std::string_view> members[] = {
            {"text", R"("t")"},
            {"flag", "true"},
            {"count", "3"},
            {"names", R"(["a","b"])"},
            {"list", R"([1,"x",null])"},
            {"map", R"({"z":1,"a":2})"},
            {"entry", "null"},
        };
        std::string out = "{";
        for (const auto& [key, value] : members) {
            if (key == replace_key && with.empty()) continue;
            if (out.size() > 1) out += ",";
            out += "\"" + std::string(key) + "\":" + std::string(key == replace_key ? with : value);
        }
        return out + "}";
    }

    CommandTable table;
    int runs = 0;
};

TEST_F(CommandTableTest, DecodesDeclaredArgumentsAndIgnoresUnknownKeys) {
    auto result = call("echo", R"({"unknown":1,"text":"t","flag":true,"count":3,"names":["a","b"],)"
                               R"("list":[1,"x",null],"map":{"z":1,"a":2},"entry":{"k":[1.5]}})");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, R"({"text":"t","flag":true,"original":null,"count":3,"names":["a","b"],)"
                       R"("list":[1,"x",null],"map":{"z":1,"a":2},"entry":{"k":[1.5]}})");
}

TEST_F(CommandTableTest, OptionalStringNullIsTheSameAsMissing) {
    auto missing = call("echo", echo_args());
    auto null = call("echo", echo_args().insert(1, R"("original":null,)"));
    auto given = call("echo", echo_args().insert(1, R"("original":"old",)"));
    ASSERT_TRUE(missing && null && given);
    EXPECT_EQ(*missing, *null);
    EXPECT_THAT(*given, HasSubstr(R"("original":"old")"));
}

TEST_F(CommandTableTest, RefusesBadArgumentsNamingCommandAndKey) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"text", ""},       {"text", "5"},    {"text", "null"},        {"flag", "\"true\""},
        {"flag", "0"},      {"count", "-1"},  {"count", "1.5"},        {"count", "1e3"},
        {"count", "\"3\""}, {"count", ""},    {"names", R"(["a",1])"}, {"names", R"("a")"},
        {"list", R"({})"},  {"map", R"([])"}, {"map", "null"},         {"entry", ""},
    };
    for (const auto& [key, value] : cases) {
        auto result = call("echo", echo_args(key, value));
        ASSERT_FALSE(result) << key << "=" << value;
        EXPECT_THAT(result.error(), AllOf(HasSubstr("echo"), HasSubstr("\"" + std::string(key) + "\"")))
            << key << "=" << value;
    }
    auto optional = call("echo", echo_args().insert(1, R"("original":7,)"));
    ASSERT_FALSE(optional);
    EXPECT_THAT(optional.error(), HasSubstr("\"original\""));
    EXPECT_EQ(runs, 0);
}

TEST_F(CommandTableTest, RefusesUnknownCommandsAndNonObjectArguments) {
    auto unknown = call("nope", "{}");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown command \"nope\"");
    for (std::string_view args : {"[]", "null", "\"x\""}) {
        auto result = call("echo", args);
        ASSERT_FALSE(result) << args;
        EXPECT_THAT(result.error(), HasSubstr("echo"));
    }
}

TEST_F(CommandTableTest, GatesRunBeforeTheWork) {
    auto resolved = call("resolved", R"({"client":"cursor"})");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, "\"" + (home / ".cursor" / "mcp.json").string() + "\"");

    const std::pair<std::string_view, std::string_view> refusals[] = {
        {"resolved", "Unknown client \"notepad\""},
        {"gated", "ACCESS_NOT_GRANTED"},
    };
    runs = 0;
    for (const auto& [name, message] : refusals) {
        auto result = call(name, R"({"client":"notepad"})");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), message);
    }
    auto not_allowed = call("gated", R"({"client":"cursor"})");
    ASSERT_FALSE(not_allowed);
    EXPECT_EQ(not_allowed.error(), "ACCESS_NOT_GRANTED");
    EXPECT_EQ(runs, 0);
}

TEST_F(CommandTableTest, AnEscapedExceptionBecomesAnErrorText) {
    auto result = call("throws", "{}");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), AllOf(HasSubstr("throws"), HasSubstr("boom")));
}

}  // namespace
}  // namespace vantro
