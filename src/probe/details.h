#pragma once
// What a successful test learns beyond the server's name: the protocol
// version agreed, the capabilities, and the tools, resources, resource
// templates and prompts the server lists, read page by page. Shared by the
// stdio and the HTTP exchange.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace vantro::probe {

enum class Listing { Tools, Resources, ResourceTemplates, Prompts };

// "tools/list", "resources/list", "resources/templates/list", "prompts/list".
std::string_view method_of(Listing listing);

// A server that pages without end is read this far, and no further.
inline constexpr std::size_t kMaxPagesPerListing = 20;
inline constexpr std::size_t kMaxItemsPerListing = 2'000;

struct NamedInput {
    std::string name;
    bool required = false;
};

struct ToolDetail {
    std::string name;
    std::optional<std::string> description;
    std::vector<NamedInput> inputs;  // the input schema's properties, in order
};

// A resource (`uri`) or a resource template (`uri` holds its uriTemplate).
struct ResourceDetail {
    std::string name;
    std::string uri;
    std::optional<std::string> description;
};

struct PromptDetail {
    std::string name;
    std::optional<std::string> description;
    std::vector<NamedInput> arguments;
};

struct ServerDetails {
    std::optional<std::string> protocol_version;
    json::Value capabilities;  // null when the server gave no object
    std::optional<std::string> instructions;
    std::vector<ToolDetail> tools;
    std::vector<ResourceDetail> resources;
    std::vector<ResourceDetail> resource_templates;
    std::vector<PromptDetail> prompts;
    // What went wrong after the handshake: a listing refused, unanswered or cut.
    std::vector<std::string> notes;
};

using Milliseconds = std::chrono::milliseconds;

struct ProbeTimings {
    std::optional<Milliseconds> start;  // preparing and starting the server
    std::optional<Milliseconds> initialize;
    std::optional<Milliseconds> tools;
    std::optional<Milliseconds> resources;
    std::optional<Milliseconds> resource_templates;
    std::optional<Milliseconds> prompts;

    void set(Listing listing, Milliseconds taken);
};

// The protocol versions whose answers the probe reads; the first is offered.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};
inline constexpr std::string_view kOfferedProtocolVersion = kProtocolVersions[0];

// The version, capabilities and instructions of an `initialize` answer; a
// version the probe does not speak is kept and noted.
ServerDetails details_of_initialize(const json::Value& answer);

// The listings whose capabilities the `initialize` answer declares, in the
// order they are asked for (tools first).
std::vector<Listing> declared_listings(const json::Value& answer);

// Adds the items of one page (the `page`-th, from 1) of a listing's answer.
// Returns the cursor of the next page when there is one to ask for; an
// error answer, or a page beyond the limits, ends the listing with a note.
std::optional<std::string> take_page(ServerDetails& details, Listing listing, const json::Value& answer,
                                     std::size_t page);

// "tools/list gave no answer: {why}" among the notes.
void note_unanswered(ServerDetails& details, Listing listing, std::string_view why);

// The names of the listed tools, in order.
std::vector<std::string> tool_names(const ServerDetails& details);

// The members the `test_server` result adds for a success.
void write_details(json::Object& result, const ServerDetails& details, const ProbeTimings& timings);
// The same members, empty, for a failure.
void write_no_details(json::Object& result);

}  // namespace vantro::probe
