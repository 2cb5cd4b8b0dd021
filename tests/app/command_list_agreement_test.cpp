// The page names every command it may call in one typed list; the native
// table must answer exactly those, or a call fails only when a user meets it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/commands.h"

namespace vantro {
namespace {

// The member names of `export interface Commands { … }` in the page's command module.
std::vector<std::string> page_command_names() {
    std::ifstream in(std::string(VANTRO_SOURCE_DIR) + "/ui/src/lib/commands.ts");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = text.find("export interface Commands {");
    if (start == std::string::npos) return {};
    const auto end = text.find("\n}", start);
    const std::string body = text.substr(start, end - start);
    std::vector<std::string> names;
    const std::regex member(R"(\n  ([a-z_]+): \{)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), member); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    std::ranges::sort(names);
    return names;
}

TEST(CommandListAgreement, ThePageAndTheNativeTableNameTheSameCommands) {
    CommandTable table;
    register_all_commands(table);
    std::vector<std::string> native = table.names();
    std::ranges::sort(native);
    const std::vector<std::string> page = page_command_names();
    ASSERT_FALSE(page.empty()) << "the page's command list was not found";
    EXPECT_THAT(page, ::testing::ElementsAreArray(native));
}

}  // namespace
}  // namespace vantro
