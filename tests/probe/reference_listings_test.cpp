// The test's details against the MCP inspector's command line: on the
// reference server, over stdio and over streamable HTTP, both list the same
// tools, resources, resource templates and prompts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/probe.h"
#include "probe_support.h"

namespace vantro::probe {
namespace {

using namespace probe_test;

fs::path inspector_modules() {
    return fs::path(VANTRO_SOURCE_DIR) / "tests/probe/inspector/node_modules";
}

// The inspector's answer to one method, as JSON.
json::Value inspector_answer(const std::vector<std::string>& target, std::string_view method) {
    // It reads its own package.json through a path relative to the working
    // folder, so it runs from inside node_modules.
    platform::LaunchRequest request{
        .program = "sh",
        .arguments = {"-c", "cd \"$0\" && exec node @modelcontextprotocol/inspector-cli/build/index.js \"$@\"",
                      inspector_modules().string()}};
    for (const auto& part : target) request.arguments.push_back(part);
    request.arguments.insert(request.arguments.end(), {"--method", std::string(method)});
    auto run = platform::run_to_completion(request);
    EXPECT_TRUE(run.has_value());
    if (!run) return nullptr;
    auto parsed = json::parse(run->output);
    EXPECT_TRUE(parsed.has_value()) << run->output;
    return parsed ? *parsed : json::Value(nullptr);
}

// "name | second | description" for each element, as both sides list them.
using Lines = std::vector<std::string>;

std::string member_text(const json::Value& item, std::string_view key) {
    const json::Value* value = item.find(key);
    return value != nullptr && value->is_string() ? value->as_string() : "(none)";
}

Lines lines_of(const json::Value* list, std::string_view second_key) {
    Lines lines;
    if (list == nullptr || !list->is_array()) return lines;
    for (const auto& item : list->as_array()) {
        lines.push_back(member_text(item, "name") + " | " + (second_key.empty() ? "" : member_text(item, second_key)) +
                        " | " + member_text(item, "description"));
    }
    return lines;
}

void expect_same_listings(const json::Value& result, const std::vector<std::string>& inspector_target) {
    ASSERT_TRUE(result.find("ok")->as_bool()) << json::write_compact(result);
    EXPECT_EQ(lines_of(result.find("tool_details"), ""),
              lines_of(inspector_answer(inspector_target, "tools/list").find("tools"), ""));
    EXPECT_EQ(lines_of(result.find("resources"), "uri"),
              lines_of(inspector_answer(inspector_target, "resources/list").find("resources"), "uri"));
    EXPECT_EQ(lines_of(result.find("resource_templates"), "uri_template"),
              lines_of(inspector_answer(inspector_target, "resources/templates/list").find("resourceTemplates"),
                       "uriTemplate"));
    EXPECT_EQ(lines_of(result.find("prompts"), ""),
              lines_of(inspector_answer(inspector_target, "prompts/list").find("prompts"), ""));
    EXPECT_FALSE(result.find("tool_details")->as_array().empty());
    EXPECT_FALSE(result.find("resources")->as_array().empty());
    EXPECT_FALSE(result.find("prompts")->as_array().empty());
    EXPECT_EQ(result.find("protocol_version")->as_string(), kOfferedProtocolVersion);
    EXPECT_EQ(json::write_compact(*result.find("notes")), "[]");
}

class InspectorComparison : public ::testing::Test {
protected:
    void SetUp() override {
        isolate_environment();
        if (!fs::exists(inspector_modules() / "@modelcontextprotocol/inspector-cli"))
            GTEST_SKIP() << "The MCP inspector is not installed; scripts/setup installs it.";
    }
};

TEST_F(InspectorComparison, Stdio) {
    const std::string server = installed_server("server-everything");
    const json::Value entry = json::Object{{"command", "node"}, {"args", json::Array{server}}};
    expect_same_listings(test_server(entry), {"node", server});
}

TEST_F(InspectorComparison, StreamableHttp) {
    ReferenceHttp reference;
    ASSERT_NO_FATAL_FAILURE(start_reference_http_server(reference));
    const std::string& url = reference.url;
    expect_same_listings(test_server(json::Object{{"type", "http"}, {"url", url}}), {"--transport", "http", url});
}

}  // namespace
}  // namespace vantro::probe
