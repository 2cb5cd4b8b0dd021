#include "lib/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vantro::utf8 {
namespace {

TEST(Utf8, LowerCasesForSorting) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Alpha", "alpha"},
        {"MY-App_2", "my-app_2"},
        {"ÉCOLE Ÿ Œuvre", "école ÿ œuvre"},
        {"ŁÓDŹ ĞÜŞ", "łódź ğüş"},
        {"ẞ Ǆ ǅ", "ß ǆ ǆ"},
        {"ΑΘΗΝΑ Ά", "αθηνα ά"},
        {"ПРИВЕТ ЁЖ Ґ", "привет ёж ґ"},
        {"ԱՐԱՄ", "արամ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"K Å", "k å"},  // Kelvin and Ångström signs
        // Full mappings: İ becomes two characters, a word-final capital sigma becomes ς.
        {"İstanbul", "i̇stanbul"},
        {"ΟΔΟΣ", "οδος"},
        {"ΣΟΦΟΣ.", "σοφος."},
        {"ΟΔΟΣ'Α", "οδοσ'α"},
        {"Σ", "σ"},
        {"Σ1", "σ1"},
        // Characters without case and invalid bytes stay as they are.
        {"日本 123 \xff\xc3", "日本 123 \xff\xc3"},
    };
    for (const auto& [text, lowered] : cases) EXPECT_EQ(to_lower(text), lowered) << text;
}

TEST(Utf8, LowerCasesEveryCasedScript) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ᎠᏵ", "ꭰᏽ"},              // Cherokee
        {"ᲐᲿ", "აჿ"},                  // Georgian Mtavruli
        {"ⱠⱢⱿ", "ⱡɫɀ"},                    // Latin Extended-C
        {"ꜢꞋꟀꟵ", "ꜣꞌꟁꟶ"},  // Latin Extended-D
        {"ⲀⳲ", "ⲁⳳ"},                      // Coptic
        {"𐒰𐓓", "𐓘𐓻"},          // Osage
        {"𞤀𞤡", "𞤢𞥃"},          // Adlam
        {"𐕰𐲀𑢠𖹀", "𐖗𐳀𑣀𖹠"},
        {"ẞⰯꟘ", "ßⱟꟙ"},  // late additions to old blocks
        // The final-sigma rule sees letters and marks of every script.
        {"𞤀Σ", "𞤢ς"},
        {"Α᪰Σ", "α᪰ς"},
        {"ΑΣᎠ", "ασꭰ"},
    };
    for (const auto& [text, lowered] : cases) EXPECT_EQ(to_lower(text), lowered) << text;
}

TEST(Utf8, ValidatesAndRepairs) {
    struct Case {
        std::string_view text;
        bool valid;
        std::string_view repaired;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"é 日本 😀", true, "é 日本 😀"},
        {"a\xff"
         "b",
         false, "a\uFFFDb"},
        {"\xc3", false, "\uFFFD"},  // truncated sequence
        {"\xe6\x97"
         "x",
         false, "\uFFFDx"},                                       // one replacement for the maximal invalid prefix
        {"\xc0\x80", false, "\uFFFD\uFFFD"},                      // overlong forms are never valid
        {"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD"},            // surrogates
        {"\xf4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid(c.text), c.valid) << c.text;
        EXPECT_EQ(replace_invalid(c.text), c.repaired) << c.text;
    }
}

// The validators against a character-by-character decode, on every lead byte
// with the continuation boundaries after it, placed at each offset around the
// sixteen-byte blocks, and on generated text. The portable path is called
// directly, since a processor with SSSE3 never takes it.
bool decodes_whole(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode(text, at);
        if (!d.valid) return false;
        at += d.length;
    }
    return true;
}

void expect_paths_agree(const std::string& text) {
    const bool expected = decodes_whole(text);
    EXPECT_EQ(validation::portable(text), expected) << ::testing::PrintToString(text);
    if (const auto vectorised = validation::vectorised(text)) {
        EXPECT_EQ(*vectorised, expected) << ::testing::PrintToString(text);
    }
    EXPECT_EQ(is_valid(text), expected) << ::testing::PrintToString(text);
}

TEST(Utf8, ValidationPathsAgree) {
    const unsigned char boundaries[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5};
    std::vector<std::string> sequences;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const char l = static_cast<char>(lead);
        sequences.push_back(std::string(1, l));
        for (const unsigned char second : boundaries) {
            const char s2 = static_cast<char>(second);
            sequences.push_back({l, s2});
            for (const unsigned char third : {0x41, 0x80, 0xBF, 0xC0}) {
                sequences.push_back({l, s2, static_cast<char>(third)});
                for (const unsigned char fourth : {0x41, 0x80, 0xBF, 0xC0})
                    sequences.push_back({l, s2, static_cast<char>(third), static_cast<char>(fourth)});
            }
        }
    }
    for (const std::string& sequence : sequences)
        for (const std::size_t offset : {0, 1, 12, 13, 14, 15, 16, 17, 29, 30, 31, 32})
            for (const std::size_t after : {0, 20})
                expect_paths_agree(std::string(offset, 'a') + sequence + std::string(after, 'b'));

    // Generated text: mostly well-formed characters of every length, with a
    // stray byte now and then, so that faults sit anywhere in long valid runs.
    std::mt19937 random(20240611);
    const auto pick = [&](std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::uint32_t length = pick(0, 120);
        while (text.size() < length) {
            switch (pick(0, 9)) {
                case 0: text.push_back(static_cast<char>(pick(0x80, 0xFF))); break;
                case 1: append(text, pick(0x80, 0x7FF)); break;
                case 2: append(text, pick(0, 1) ? pick(0x800, 0xD7FF) : pick(0xE000, 0xFFFF)); break;
                case 3: append(text, pick(0x10000, 0x10FFFF)); break;
                default: text.push_back(static_cast<char>(pick(0x20, 0x7E))); break;
            }
        }
        // One in four is cut at a random byte, which may split a character.
        if (pick(0, 3) == 0 && !text.empty()) text.resize(pick(0, static_cast<std::uint32_t>(text.size()) - 1));
        expect_paths_agree(text);
    }
}

}  // namespace
}  // namespace vantro::utf8
