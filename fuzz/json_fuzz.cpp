// libFuzzer target for the JSON reader: any input either fails with a
// position inside the text or reads to a value that both writers render in a
// form that reads back to the same value. The reader's UTF-8 checks are
// compared with a character-by-character decode: what reads is valid UTF-8,
// and only text that is not may fail with "invalid unicode code point". Both
// validation paths must agree with that decode too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/json.h"
#include "lib/utf8.h"

namespace {

bool decodes_whole(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const vantro::utf8::Decoded d = vantro::utf8::decode(text, at);
        if (!d.valid) return false;
        at += d.length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid_utf8 = decodes_whole(text);
    if (vantro::utf8::validation::portable(text) != valid_utf8) __builtin_trap();
    if (vantro::utf8::validation::vectorised(text).value_or(valid_utf8) != valid_utf8) __builtin_trap();
    const auto parsed = vantro::json::parse(text);
    if (!parsed) {
        const auto& error = parsed.error();
        if (error.line == 0 || error.description.empty() || error.column > size) __builtin_trap();
        if (error.description == "invalid unicode code point" && valid_utf8) __builtin_trap();
        return 0;
    }
    if (!valid_utf8) __builtin_trap();
    for (const std::string& written : {vantro::json::write_pretty(*parsed), vantro::json::write_compact(*parsed)}) {
        const auto again = vantro::json::parse(written);
        if (!again || !(*again == *parsed)) __builtin_trap();
    }
    return 0;
}
