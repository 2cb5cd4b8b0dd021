#pragma once
// A fast reading of a large JSON document for a caller that needs only a few
// parts of it. All of the text is checked as `parse` checks it (structure,
// nesting, escapes, UTF-8, the numbers' form), without building what is not
// asked for, from a file read in pieces so that memory does not grow with it.
// It only ever says "this is what parse would give for the selected parts";
// for anything else (a fault, a number it cannot vouch for, a top level that
// is not an object) it says nothing, and the caller reads with `parse`, the
// one source of fault messages.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace vantro::json {

// The parts of a document to build: key paths from the top-level object. The
// value at the end of a path is built whole; an object on the way holds only
// the members that lie on some path; any other value on the way is built
// whole (callers look at its kind). Repeated keys read as `parse` reads them:
// first position, last value.
class Selection {
public:
    struct Node {
        bool whole = false;
        std::map<std::string, Node, std::less<>> members;
        // Every member not named in `members`.
        std::unique_ptr<Node> each;
    };

    Selection() = default;
    Selection(std::initializer_list<std::vector<std::string>> paths);

    // The value at `path`, built whole.
    Selection& add(const std::vector<std::string>& path);
    // For every member of the object at `path`: the member, and below it the
    // value at `below` (nothing more when `below` is empty).
    Selection& add_each(const std::vector<std::string>& path, const std::vector<std::string>& below);

    const Node& root() const { return root_; }
    // Tells two selections apart, for caching what each read.
    const std::string& fingerprint() const { return fingerprint_; }

private:
    Node root_;
    std::string fingerprint_;
};

// The selected parts of the document read from fd from its start, or nothing
// when the text is not a plain JSON object that `parse` reads without fault,
// or cannot be vouched for, or reading failed. Reads in pieces of about
// `piece` bytes with pread (a token longer than that gets a larger one).
// `scan` picks the code for the processor; tests hold the portable one
// against the same expectations.
enum class Scan { Best, Portable };
inline constexpr std::size_t kSelectedReadPiece = std::size_t{256} << 10;
std::optional<Object> read_selected(int fd, const Selection& selection, std::size_t piece = kSelectedReadPiece,
                                    Scan scan = Scan::Best);
// The document in fd in the pretty layout of write_pretty, with the selected
// parts as `changed` has them: each member of `changed` in the place of the
// file's (appended at the end of its object where the file has none), and
// selected members that `changed` leaves out left out (`changed` is
// `before` with values at the ends of selected paths changed, added or
// removed, and objects added on the way to them). That is exactly
// write_pretty of what the exact reader reads with the same change made to
// it, handed to sink in pieces; memory does not grow with the file. False,
// with some of it perhaps handed out, when that cannot be vouched for: a
// fault, a key repeated outside the selection, selected parts that are not
// `before` (the file changed since), or a sink that refused a piece.
// `observe` sees every byte of the file, in order.
bool rewrite_selected(int fd, const Selection& selection, const Object& before, const Object& changed,
                      const std::function<bool(std::string_view)>& sink,
                      const std::function<void(std::string_view)>& observe, std::size_t piece = kSelectedReadPiece,
                      Scan scan = Scan::Best);
// The same on a text held in memory.
std::optional<Object> read_selected(std::string_view text, const Selection& selection, Scan scan = Scan::Best);

}  // namespace vantro::json
