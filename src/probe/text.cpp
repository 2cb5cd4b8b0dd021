#include "probe/text.h"

namespace vantro::probe {

std::string tail_excerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t start = text.size() - limit;
    auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    while (start < text.size() && is_continuation(text[start])) ++start;
    std::string excerpt = "…";
    excerpt.append(text.substr(start));
    return excerpt;
}

}  // namespace vantro::probe
