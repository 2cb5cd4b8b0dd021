// Build-time generator: packs the interface's build output into a C++ source
// file holding one table of URL path -> {Brotli-compressed bytes, size,
// content type}. Files are visited in sorted path order and nothing about the
// build machine or the time is written, so the same input always yields the
// same output. Without a built interface the table holds one small page that
// says so, which keeps the native build independent of the interface build.
//
// Usage: vantro_embed_assets DIST_DIR OUTPUT_CPP
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotBuiltPage =
    "<!doctype html>\n"
    "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vantro</title></head>\n"
    "<body style=\"font-family: sans-serif; margin: 3em\">\n"
    "<h1>The interface was not built</h1>\n"
    "<p>This copy of Vantro was built without its interface. Run scripts/build to build both.</p>\n"
    "</body></html>\n";

std::string_view content_type_for(const fs::path& file) {
    std::string extension = file.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Row {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Row kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
    };
    for (const auto& row : kTypes)
        if (row.extension == extension) return row.type;
    return "application/octet-stream";
}

struct Input {
    std::string url_path;
    std::string content_type;
    std::string bytes;
};

bool read_file(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const std::string& input, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    if (size == 0) size = input.size() + 1024;
    out.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                               reinterpret_cast<const uint8_t*>(input.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(size);
    return true;
}

std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vantro_embed_assets DIST_DIR OUTPUT_CPP\n", stderr);
        return 2;
    }
    const fs::path dist = argv[1];
    const fs::path output = argv[2];

    std::vector<Input> inputs;
    std::error_code error;
    if (fs::is_regular_file(dist / "index.html", error)) {
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(dist, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (it->is_regular_file()) files.push_back(it->path());
        }
        if (error) {
            std::fprintf(stderr, "cannot list %s: %s\n", dist.c_str(), error.message().c_str());
            return 1;
        }
        for (const auto& file : files) {
            std::string relative = fs::relative(file, dist).generic_string();
            Input input{"/" + relative, std::string(content_type_for(file)), {}};
            if (!read_file(file, input.bytes)) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            inputs.push_back(std::move(input));
        }
        std::ranges::sort(inputs, {}, &Input::url_path);
    } else {
        std::fprintf(stderr,
                     "warning: %s/index.html is missing; the window will only say that the interface was not "
                     "built. Run scripts/build to build both.\n",
                     dist.c_str());
        inputs.push_back({"/index.html", "text/html; charset=utf-8", std::string(kNotBuiltPage)});
    }

    std::ostringstream code;
    code << "// Generated by tools/embed_assets.cpp from the interface's build output. Do not edit.\n"
            "#include \"shell/assets.h\"\n\n"
            "namespace vantro::shell::generated {\n"
            "namespace {\n";
    std::vector<std::size_t> compressed_sizes;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string packed;
        if (!compress(inputs[i].bytes, packed)) {
            std::fprintf(stderr, "cannot compress %s\n", inputs[i].url_path.c_str());
            return 1;
        }
        compressed_sizes.push_back(packed.size());
        code << "\n// " << inputs[i].url_path << "\nconstexpr unsigned char kFile" << i << "[] = {";
        for (std::size_t b = 0; b < packed.size(); ++b) {
            if (b % 20 == 0) code << "\n   ";
            code << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ',';
        }
        code << "\n};\n";
    }
    code << "\n}  // namespace\n\n"
            "extern const EmbeddedFile kFiles[] = {\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        code << "    {\"" << escape(inputs[i].url_path) << "\", \"" << inputs[i].content_type << "\", kFile" << i
             << ", " << compressed_sizes[i] << ", " << inputs[i].bytes.size() << "},\n";
    }
    code << "};\n"
            "extern const std::size_t kFileCount = "
         << inputs.size()
         << ";\n\n"
            "}  // namespace vantro::shell::generated\n";

    // Rewrite only when the content changed, so an unchanged interface does
    // not recompile the table.
    std::string text = code.str();
    std::string previous;
    if (read_file(output, previous) && previous == text) return 0;
    fs::create_directories(output.parent_path(), error);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
