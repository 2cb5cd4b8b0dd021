// libFuzzer target for the JSON reader: any input either fails with a
// position inside the text or reads to a value that both writers render in a
// form that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = vantro::json::parse(text);
    if (!parsed) {
        const auto& error = parsed.error();
        if (error.line == 0 || error.description.empty() || error.column > size) __builtin_trap();
        return 0;
    }
    for (const std::string& written : {vantro::json::write_pretty(*parsed), vantro::json::write_compact(*parsed)}) {
        const auto again = vantro::json::parse(written);
        if (!again || !(*again == *parsed)) __builtin_trap();
    }
    return 0;
}
