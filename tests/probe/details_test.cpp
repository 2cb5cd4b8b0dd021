// Reading what an initialize answer and a listing's pages tell.
#include "probe/details.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantro::probe {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

json::Value answer_with(std::string_view result) {
    return *json::parse(R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(result) + "}");
}

TEST(ServerDetails, ProtocolVersionsSpokenAndNot) {
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {R"({"protocolVersion":"2025-11-25"})", {}},
        {R"({"protocolVersion":"2025-06-18"})", {}},
        {R"({"protocolVersion":"2025-03-26"})", {}},
        // Older servers still pass; what they list may differ.
        {R"({"protocolVersion":"2024-11-05"})",
         {"The server speaks protocol version 2024-11-05, which Vantro does not know; what it lists may be "
          "incomplete."}},
        {R"({"protocolVersion":7})", {"The server did not say which protocol version it speaks."}},
        {R"({})", {"The server did not say which protocol version it speaks."}},
    };
    for (const auto& [result, notes] : cases)
        EXPECT_EQ(details_of_initialize(answer_with(result)).notes, notes) << result;
}

TEST(ServerDetails, DeclaredListingsInTheOrderAsked) {
    EXPECT_THAT(
        declared_listings(answer_with(R"({"capabilities":{"prompts":{},"logging":{},"resources":{},"tools":null}})")),
        ElementsAre(Listing::Tools, Listing::Resources, Listing::ResourceTemplates, Listing::Prompts));
    EXPECT_THAT(declared_listings(answer_with(R"({"capabilities":{"logging":{}}})")), IsEmpty());
    EXPECT_THAT(declared_listings(answer_with(R"({"capabilities":[]})")), IsEmpty());
}

TEST(ServerDetails, PagesThatEndAListing) {
    ServerDetails details;
    EXPECT_EQ(take_page(details, Listing::Prompts, answer_with(R"({"prompts":"none"})"), 1), std::nullopt);
    EXPECT_EQ(take_page(details, Listing::Resources, answer_with(R"({"resources":[],"nextCursor":"2"})"), 1), "2");
    EXPECT_EQ(take_page(details, Listing::Resources, answer_with(R"({"resources":[],"nextCursor":"21"})"),
                        kMaxPagesPerListing),
              std::nullopt);
    EXPECT_THAT(details.notes, ElementsAre("The server's answer to prompts/list held no list.",
                                           "Only the first 20 pages of resources/list were read."));
}

TEST(ServerDetails, ItemsBeyondTheLimitAreCut) {
    json::Array tools;
    for (std::size_t i = 0; i < kMaxItemsPerListing + 5; ++i)
        tools.emplace_back(json::Object{{"name", "t" + std::to_string(i)}});
    ServerDetails details;
    json::Value answer = json::Object{{"result", json::Object{{"tools", std::move(tools)}, {"nextCursor", "more"}}}};
    EXPECT_EQ(take_page(details, Listing::Tools, answer, 1), std::nullopt);
    EXPECT_EQ(details.tools.size(), kMaxItemsPerListing);
    EXPECT_THAT(details.notes, ElementsAre("Only the first 2000 entries of tools/list are shown."));
}

}  // namespace
}  // namespace vantro::probe
