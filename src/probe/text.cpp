/*
 * Shapes text before it is shown, keeping the end of long output and masking credentials in plain
 * text and in URLs. tail_excerpt cuts by bytes, then moves forward past UTF-8 continuation bytes.
 * mask_secrets scans left to right, trying longer secrets first. url_for_display masks user-info
 * and query values, leaving the query's split into name and value to masked_query.
 */
#include "probe/text.h"

#include <algorithm>

namespace vantro::probe {
namespace {

constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022";

// "name=value" pairs of a query with their values masked; a part without
// "=" is masked whole.
std::string masked_query(std::string_view query) {
    std::string out;
    for (;;) {
        // Splits on '&': "a=1&b=&c" becomes "a=" plus the mask, then "&b=&", then the mask for the
        // bare "c".
        const std::size_t end = query.find('&');
        std::string_view part = query.substr(0, end);
        const std::size_t equals = part.find('=');
        if (equals != std::string_view::npos) {
            out.append(part.substr(0, equals + 1));
            if (equals + 1 < part.size()) out.append(kMask);
        } else if (!part.empty()) {
            out.append(kMask);
        }
        // Empty parts between separators stay empty, and a trailing '&' is kept.
        if (end == std::string_view::npos) return out;
        out.push_back('&');
        query.remove_prefix(end + 1);
    }
}

}  // namespace

std::string tail_excerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // Example: 10 bytes with a limit of 4 start at byte 6, moving forward while that byte
    // continues a character, so the kept part may be shorter than the limit.
    std::size_t start = text.size() - limit;
    auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    while (start < text.size() && is_continuation(text[start])) ++start;
    // The marker is three bytes in UTF-8, added on top of the kept part.
    std::string excerpt = "…";
    excerpt.append(text.substr(start));
    return excerpt;
}

std::string mask_secrets(std::string_view text, std::vector<std::string> secrets) {
    // An empty secret would match at every position without moving it forward.
    std::erase_if(secrets, [](const std::string& secret) { return secret.empty(); });
    if (secrets.empty()) return std::string(text);
    // Longest first, so find_if picks the longer secret: with "ab" and "abc", "abcd" becomes the
    // mask followed by "d".
    std::ranges::sort(secrets, std::ranges::greater{}, &std::string::size);
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        auto found = std::ranges::find_if(
            secrets, [&](const std::string& secret) { return text.substr(position).starts_with(secret); });
        // No secret starts here, so one byte is copied and scanning moves on.
        if (found == secrets.end()) {
            out.push_back(text[position++]);
            continue;
        }
        out.append(kMask);
        position += found->size();
    }
    return out;
}

std::string url_for_display(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    // Without "://" the authority starts at 0, so "user@host/x" is still masked.
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    // With no '/', '?' or '#', npos is cut down to the URL's length.
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
    std::string out(url.substr(0, authority));
    std::string_view host = url.substr(authority, authority_end - authority);
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
        out.append(kMask);
        host.remove_prefix(at);
    }
    out.append(host);

    std::string_view rest = url.substr(authority_end);
    const std::size_t query = rest.find('?');
    // Without a query, the path and any fragment are kept as they are.
    if (query == std::string_view::npos) return out.append(rest);
    out.append(rest.substr(0, query + 1));
    rest.remove_prefix(query + 1);
    const std::size_t fragment = rest.find('#');
    out.append(masked_query(rest.substr(0, fragment)));
    // The fragment is appended unmasked.
    if (fragment != std::string_view::npos) out.append(rest.substr(fragment));
    return out;
}

}  // namespace vantro::probe
