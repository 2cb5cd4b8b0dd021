#include "lib/utf8.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantro::utf8
