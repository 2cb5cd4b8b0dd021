#pragma once
// The interface's files, stored Brotli-compressed in the executable and
// served by both the window and `vantro serve`.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace vantro::shell {

struct EmbeddedFile {
    std::string_view path;          // URL path, e.g. "/assets/index-x.js"
    std::string_view content_type;  // with its charset for text
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t size;  // after decompression

    // The content type without parameters ("text/html").
    std::string_view mime_type() const;
    bool is_page() const { return mime_type() == "text/html"; }
};

std::span<const EmbeddedFile> embedded_files();

// Looks up a request path: "/" means "/index.html", and a query or fragment
// is ignored. Null when no such file is embedded.
const EmbeddedFile* find_embedded_file(std::string_view request_path);

Result<std::string> decompress(const EmbeddedFile& file);

// The security policy sent with the HTML page. The window's bridge is a
// script message handler, which needs no connection; in a browser the page
// calls its own origin, the server of `vantro serve`. Nothing else.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "connect-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:";

// The window's own URL scheme and the page's address under it.
inline constexpr std::string_view kAppScheme = "vantro";
inline constexpr std::string_view kAppOrigin = "vantro://app";

namespace generated {
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
}  // namespace generated

}  // namespace vantro::shell
