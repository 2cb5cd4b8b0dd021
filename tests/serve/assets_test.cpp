// The table of embedded interface files: lookups, content types, contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace vantro::shell {
namespace {

std::string extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
    return std::string(path.substr(dot));
}

TEST(EmbeddedFiles, TableIsSortedAndEveryFileDecompressesToItsSize) {
    auto files = embedded_files();
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::ranges::is_sorted(files, std::ranges::less{}, &EmbeddedFile::path));
    EXPECT_EQ(std::ranges::adjacent_find(files, {}, &EmbeddedFile::path), files.end());
    for (const auto& file : files) {
        SCOPED_TRACE(std::string(file.path));
        EXPECT_TRUE(file.path.starts_with("/"));
        auto bytes = decompress(file);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(bytes->size(), file.size);
    }
}

TEST(EmbeddedFiles, ContentTypeFollowsTheExtension) {
    struct Row {
        std::string_view extension;
        std::string_view content_type;
    };
    constexpr Row kExpected[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},              {".png", "image/png"},
        {".json", "application/json"},
    };
    for (const auto& file : embedded_files()) {
        std::string extension = extension_of(file.path);
        auto row = std::ranges::find(kExpected, extension, &Row::extension);
        if (row == std::end(kExpected)) continue;
        EXPECT_EQ(file.content_type, row->content_type) << file.path;
    }
}

TEST(EmbeddedFiles, LookupMapsTheRootToThePageAndIgnoresQueries) {
    const EmbeddedFile* page = find_embedded_file("/index.html");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->is_page());
    EXPECT_EQ(page->mime_type(), "text/html");
    for (std::string_view request : {"/", "", "/?token=abc", "/index.html?token=abc", "/index.html#top"})
        EXPECT_EQ(find_embedded_file(request), page) << request;
    for (std::string_view request : {"/missing.js", "/index.htm", "index.html", "/assets/", "/../index.html"})
        EXPECT_EQ(find_embedded_file(request), nullptr) << request;
}

TEST(EmbeddedFiles, PageIsHtmlWithATitle) {
    auto page = decompress(*find_embedded_file("/"));
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<title>Vantro</title>"), std::string::npos);
}

TEST(EmbeddedFiles, BuiltInterfaceHasTheExpectedLayout) {
    if (embedded_files().size() == 1) GTEST_SKIP() << "built without the interface";
    for (std::string_view path : {"/favicon.ico", "/brand/icon-orange-tile.svg", "/brand/logo-light-transparent.svg",
                                  "/brand/logo-dark-transparent.svg"})
        EXPECT_NE(find_embedded_file(path), nullptr) << path;
    auto page = decompress(*find_embedded_file("/"));
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("id=\"root\""), std::string::npos);
    // The page's one module script and every script or style sheet it names are embedded.
    std::size_t scripts = 0;
    for (const auto& file : embedded_files()) {
        if (!file.path.starts_with("/assets/")) continue;
        if (file.mime_type() == "text/javascript") ++scripts;
    }
    EXPECT_GE(scripts, 2u);
    std::size_t at = 0;
    while ((at = page->find("/assets/", at)) != std::string::npos) {
        std::size_t end = page->find('"', at);
        std::string path = page->substr(at, end - at);
        EXPECT_NE(find_embedded_file(path), nullptr) << path;
        at = end;
    }
}

}  // namespace
}  // namespace vantro::shell
