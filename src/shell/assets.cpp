/*
 * Finds and unpacks the interface files that a generated table embeds in the executable.
 * find_embedded_file trims and defaults the request path, then binary-searches the table by path;
 * decompress inflates the Brotli bytes of the entry it returns.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vantro::shell {

std::string_view EmbeddedFile::mime_type() const {
    // For "text/html; charset=utf-8", find gives 9, so the type is "text/html"; with no ';', find
    // returns npos and the whole string is kept.
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    return type;
}

std::span<const EmbeddedFile> embedded_files() { return {generated::kFiles, generated::kFileCount}; }

const EmbeddedFile* find_embedded_file(std::string_view request_path) {
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    // The generator writes the table in sorted path order.
    auto files = embedded_files();
    auto found = std::ranges::lower_bound(files, request_path, {}, &EmbeddedFile::path);
    if (found == files.end() || found->path != request_path) return nullptr;
    return &*found;
}

Result<std::string> decompress(const EmbeddedFile& file) {
    std::string out(file.size, '\0');
    std::size_t size = file.size;
    BrotliDecoderResult result =
        BrotliDecoderDecompress(file.compressed_size, file.compressed, &size, reinterpret_cast<uint8_t*>(out.data()));
    // A successful decode that yields fewer bytes than recorded still counts as damage, since the
    // buffer was sized from file.size.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size)
        return fail("The embedded file " + std::string(file.path) + " is damaged.");
    return out;
}

}  // namespace vantro::shell
