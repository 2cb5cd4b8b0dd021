#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "platform/folder_picker.h"

namespace {

std::optional<std::string> pick(const std::string& input) {
    std::istringstream typed(input);
    std::streambuf* saved = std::cin.rdbuf(typed.rdbuf());
    vantro::StdinFolderPicker picker;
    auto chosen = picker.choose_folder("Choose a project folder");
    std::cin.rdbuf(saved);
    return chosen;
}

TEST(StdinFolderPicker, AnswersAnAbsolutePathOrCancels) {
    EXPECT_EQ(pick("/srv/app\n"), "/srv/app");
    EXPECT_EQ(pick("/srv/app\r\n"), "/srv/app");
    EXPECT_EQ(pick("\n"), std::nullopt);
    EXPECT_EQ(pick(""), std::nullopt);
    // A relative answer is anchored at the current folder, as project paths must be absolute.
    EXPECT_EQ(pick("app\n"), (std::filesystem::current_path() / "app").string());
}

}  // namespace
