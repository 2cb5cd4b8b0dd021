// libFuzzer target for the fast selected read: whatever the input, it either
// declines or gives exactly the exact reader's document cut down to the
// selection, read whole from memory and in small pieces from a file (so that
// tokens cross piece boundaries). It must never vouch for a text the exact
// reader refuses. The streamed rewrite, when it vouches for its output,
// writes what the writer writes for the same change to the exact document.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/json.h"
#include "lib/json_select.h"

namespace {

using namespace vantro::json;

Value pruned(const Value& value, const Selection::Node& node) {
    if (node.whole || !value.is_object()) return value;
    Object out;
    for (const Member& member : value.as_object()) {
        const auto named = node.members.find(member.key);
        const Selection::Node* child = named != node.members.end() ? &named->second : node.each.get();
        if (child != nullptr) out.set(member.key, pruned(member.value, *child));
    }
    return out;
}

const Selection& selection_for(std::uint8_t choice) {
    static const Selection* all = [] {
        auto* made = new Selection[4];
        made[0].add({"a"});
        made[1].add({"a", "b"}).add({"c"});
        made[2].add({"a"}).add_each({"b"}, {"c"});
        made[3].add_each({}, {});
        return made;
    }();
    return all[choice % 4];
}

void check(const std::optional<Object>& got, const std::expected<Value, ParseError>& exact,
           const Selection& selection) {
    if (!got) return;
    if (!exact || !exact->is_object()) __builtin_trap();
    if (!(Value(*got) == pruned(*exact, selection.root()))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Selection& selection = selection_for(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto exact = parse(text);
    static const int fd = ::memfd_create("json-select-fuzz", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return 0;
    for (const Scan scan : {Scan::Best, Scan::Portable}) {
        check(read_selected(text, selection, scan), exact, selection);
        check(read_selected(fd, selection, 1 + data[0] % 13, scan), exact, selection);
    }
    // The streamed rewrite with a change to the selected "a": what the
    // writer writes for the exact reader's document with the same change.
    const auto before = read_selected(text, selection);
    const auto selected = selection.root().members.find("a");
    if (!before || selected == selection.root().members.end() || !selected->second.whole) return 0;
    const Value entry = Object{{"k", Array{1, "x\u00e9"}}};
    Object changed = *before;
    changed.set("a", entry);
    Object whole = exact->as_object();
    whole.set("a", entry);
    const std::string expected = write_pretty(whole);
    for (const Scan scan : {Scan::Best, Scan::Portable}) {
        std::string written;
        const bool done = rewrite_selected(
            fd, selection, *before, changed,
            [&](std::string_view piece) {
                written += piece;
                return true;
            },
            [](std::string_view) {}, 1 + data[0] % 13, scan);
        if (done && written != expected) __builtin_trap();
    }
    return 0;
}
