#pragma once
// Cutting a server's long output down to what is shown.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantro::probe {

// The last `limit` bytes of `text`, starting at a character boundary and
// marked with "…" in front; `text` itself when it is no longer than `limit`.
std::string tail_excerpt(std::string_view text, std::size_t limit);

}  // namespace vantro::probe
