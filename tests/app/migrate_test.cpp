#include "app/migrate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/temp_home.h"

namespace vantro {
namespace {

using Tree = std::map<std::string, std::string>;  // relative file path -> content

class MigrateTest : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        support = root / "support";
        current = support / "com.vantro.desktop";
        legacy = support / "com.plexorand.app";
        std::filesystem::create_directories(support);
    }

    static void write_tree(const path& folder, const Tree& tree) {
        for (const auto& [file, content] : tree) write_file(folder / file, content);
    }

    static Tree read_tree(const path& folder) {
        Tree tree;
        if (!std::filesystem::exists(folder)) return tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                tree[entry.path().lexically_relative(folder).string()] = read_file(entry.path());
        return tree;
    }

    path support;  // stands in for the folder that holds the data folders
    path current;
    path legacy;
};

const Tree kLegacyTree = {
    {"settings.json", R"({"access": {"cursor": true}})"},
    {"backups/cursor/2026-01-01.json", "old backup"},
    {"disabled/cursor.json", R"({"s": {}})"},
};

TEST_F(MigrateTest, WithoutAnEarlierFolderNothingIsCreated) {
    migrate_legacy_data_folder(current);
    EXPECT_TRUE(std::filesystem::is_empty(support));
}

TEST_F(MigrateTest, CopiesTheWholeEarlierTreeIntoANewFolder) {
    write_tree(legacy, kLegacyTree);
    std::filesystem::create_directories(legacy / "empty");
    migrate_legacy_data_folder(current);
    EXPECT_EQ(read_tree(current), kLegacyTree);
    EXPECT_TRUE(std::filesystem::is_directory(current / "empty"));
    EXPECT_EQ(read_tree(legacy), kLegacyTree) << "the earlier folder is left as it was";
}

TEST_F(MigrateTest, AnExistingSettingsFileMeansTheCurrentFolderIsInUse) {
    write_tree(legacy, kLegacyTree);
    const Tree mine = {{"settings.json", "{}"}};
    write_tree(current, mine);
    migrate_legacy_data_folder(current);
    EXPECT_EQ(read_tree(current), mine);

    // Even a dangling link counts as a settings file.
    std::filesystem::remove(current / "settings.json");
    std::filesystem::create_symlink(root / "nowhere", current / "settings.json");
    migrate_legacy_data_folder(current);
    EXPECT_EQ(read_tree(current), Tree{});
}

TEST_F(MigrateTest, FillsInMissingFilesWithoutReplacingAny) {
    write_tree(legacy, kLegacyTree);
    write_tree(current, {{"disabled/cursor.json", "newer"}, {"backups/gemini/b.json", "mine"}});
    migrate_legacy_data_folder(current);
    EXPECT_EQ(read_tree(current), (Tree{
                                      {"settings.json", R"({"access": {"cursor": true}})"},
                                      {"backups/cursor/2026-01-01.json", "old backup"},
                                      {"backups/gemini/b.json", "mine"},
                                      {"disabled/cursor.json", "newer"},
                                  }));
}

TEST_F(MigrateTest, AnEarlierPathThatIsAFileIsIgnored) {
    write_file(legacy, "not a folder");
    migrate_legacy_data_folder(current);
    EXPECT_FALSE(std::filesystem::exists(current));
}

TEST_F(MigrateTest, CopyFollowsFileLinksButNotFolderLinksAndStopsAtTheFirstError) {
    write_tree(root / "outside", {{"note.txt", "linked content"}, {"deep/file", "x"}});
    write_tree(legacy, {{"a.json", "a"}});
    std::filesystem::create_symlink(root / "outside" / "note.txt", legacy / "link.txt");
    std::filesystem::create_symlink(root / "outside", legacy / "folder-link");

    // A link to a folder is copied as a file, which fails: the copy stops there.
    auto copied = copy_folder_tree(legacy, current);
    EXPECT_FALSE(copied);

    std::filesystem::remove(legacy / "folder-link");
    ASSERT_TRUE(copy_folder_tree(legacy, current));
    EXPECT_EQ(read_tree(current), (Tree{{"a.json", "a"}, {"link.txt", "linked content"}}));
    EXPECT_FALSE(std::filesystem::is_symlink(current / "link.txt"));
}

TEST_F(MigrateTest, TheStartUpHookUsesTheDataFolderOfThisSystem) {
    const path data = data_folder();
    write_tree(data.parent_path() / "com.plexorand.app", {{"settings.json", "{}"}});
    migrate_legacy_data_folder();
    EXPECT_EQ(read_tree(data), (Tree{{"settings.json", "{}"}}));
}

}  // namespace
}  // namespace vantro
