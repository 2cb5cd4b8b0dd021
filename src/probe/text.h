#pragma once
// Cutting a server's long output down to what is shown, and keeping
// credentials out of what is shown.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantro::probe {

// The last `limit` bytes of `text`, starting at a character boundary and
// marked with "…" in front; `text` itself when it is no longer than `limit`.
std::string tail_excerpt(std::string_view text, std::size_t limit);

// Every occurrence of each of `secrets` replaced by a mask; where two
// overlap, the longer one is masked whole.
std::string mask_secrets(std::string_view text, std::vector<std::string> secrets);

// The URL as a message shows it: user-info and query values masked, since
// that is where URLs carry keys and passwords.
std::string url_for_display(std::string_view url);

}  // namespace vantro::probe
