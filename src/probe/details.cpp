#include "probe/details.h"

#include <algorithm>

namespace vantro::probe {
namespace {

const json::Value* result_member(const json::Value& answer, std::string_view key) {
    const json::Value* result = answer.find("result");
    return result != nullptr ? result->find(key) : nullptr;
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string();
}

std::string_view items_key(Listing listing) {
    switch (listing) {
        case Listing::Tools:
            return "tools";
        case Listing::Resources:
            return "resources";
        case Listing::ResourceTemplates:
            return "resourceTemplates";
        case Listing::Prompts:
            return "prompts";
    }
    return "";
}

std::size_t item_count(const ServerDetails& details, Listing listing) {
    switch (listing) {
        case Listing::Tools:
            return details.tools.size();
        case Listing::Resources:
            return details.resources.size();
        case Listing::ResourceTemplates:
            return details.resource_templates.size();
        case Listing::Prompts:
            return details.prompts.size();
    }
    return 0;
}

// The input schema's property names, each marked when `required` lists it.
std::vector<NamedInput> inputs_of(const json::Value& tool) {
    std::vector<NamedInput> inputs;
    const json::Value* schema = tool.find("inputSchema");
    const json::Value* properties = schema != nullptr ? schema->find("properties") : nullptr;
    if (properties == nullptr || !properties->is_object()) return inputs;
    const json::Value* required = schema->find("required");
    for (const auto& property : properties->as_object()) {
        bool is_required = false;
        if (required != nullptr && required->is_array())
            for (const auto& name : required->as_array())
                is_required = is_required || (name.is_string() && name.as_string() == property.key);
        inputs.push_back({property.key, is_required});
    }
    return inputs;
}

std::vector<NamedInput> arguments_of(const json::Value& prompt) {
    std::vector<NamedInput> arguments;
    const json::Value* list = prompt.find("arguments");
    if (list == nullptr || !list->is_array()) return arguments;
    for (const auto& argument : list->as_array()) {
        auto name = text_member(argument, "name");
        if (!name) continue;
        const json::Value* required = argument.find("required");
        arguments.push_back({std::move(*name), required != nullptr && required->is_bool() && required->as_bool()});
    }
    return arguments;
}

// False when the item has no string name and is left out.
bool add_item(ServerDetails& details, Listing listing, const json::Value& item) {
    auto name = text_member(item, "name");
    if (!name) return false;
    auto description = text_member(item, "description");
    switch (listing) {
        case Listing::Tools:
            details.tools.push_back({std::move(*name), std::move(description), inputs_of(item)});
            break;
        case Listing::Resources:
            details.resources.push_back(
                {std::move(*name), text_member(item, "uri").value_or(""), std::move(description)});
            break;
        case Listing::ResourceTemplates:
            details.resource_templates.push_back(
                {std::move(*name), text_member(item, "uriTemplate").value_or(""), std::move(description)});
            break;
        case Listing::Prompts:
            details.prompts.push_back({std::move(*name), std::move(description), arguments_of(item)});
            break;
    }
    return true;
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value optional_ms(const std::optional<Milliseconds>& taken) {
    return taken ? json::Value(static_cast<std::uint64_t>(taken->count())) : json::Value(nullptr);
}

json::Value named_inputs(const std::vector<NamedInput>& inputs) {
    json::Array array;
    array.reserve(inputs.size());
    for (const auto& input : inputs)
        array.emplace_back(json::Object{{"name", input.name}, {"required", input.required}});
    return array;
}

json::Value resource_array(const std::vector<ResourceDetail>& resources, std::string_view uri_key) {
    json::Array array;
    array.reserve(resources.size());
    for (const auto& resource : resources) {
        array.emplace_back(json::Object{{"name", resource.name},
                                        {std::string(uri_key), resource.uri},
                                        {"description", optional_text(resource.description)}});
    }
    return array;
}

}  // namespace

std::string_view method_of(Listing listing) {
    switch (listing) {
        case Listing::Tools:
            return "tools/list";
        case Listing::Resources:
            return "resources/list";
        case Listing::ResourceTemplates:
            return "resources/templates/list";
        case Listing::Prompts:
            return "prompts/list";
    }
    return "";
}

void ProbeTimings::set(Listing listing, Milliseconds taken) {
    switch (listing) {
        case Listing::Tools:
            tools = taken;
            break;
        case Listing::Resources:
            resources = taken;
            break;
        case Listing::ResourceTemplates:
            resource_templates = taken;
            break;
        case Listing::Prompts:
            prompts = taken;
            break;
    }
}

ServerDetails details_of_initialize(const json::Value& answer) {
    ServerDetails details;
    const json::Value* result = answer.find("result");
    if (result == nullptr) return details;
    details.protocol_version = text_member(*result, "protocolVersion");
    if (const json::Value* capabilities = result->find("capabilities");
        capabilities != nullptr && capabilities->is_object())
        details.capabilities = *capabilities;
    details.instructions = text_member(*result, "instructions");
    if (!details.protocol_version) {
        details.notes.emplace_back("The server did not say which protocol version it speaks.");
    } else if (std::ranges::find(kProtocolVersions, *details.protocol_version) == std::end(kProtocolVersions)) {
        details.notes.push_back("The server speaks protocol version " + *details.protocol_version +
                                ", which Vantro does not know; what it lists may be incomplete.");
    }
    return details;
}

std::vector<Listing> declared_listings(const json::Value& answer) {
    std::vector<Listing> listings;
    const json::Value* capabilities = result_member(answer, "capabilities");
    if (capabilities == nullptr || !capabilities->is_object()) return listings;
    if (capabilities->find("tools") != nullptr) listings.push_back(Listing::Tools);
    if (capabilities->find("resources") != nullptr) {
        listings.push_back(Listing::Resources);
        listings.push_back(Listing::ResourceTemplates);
    }
    if (capabilities->find("prompts") != nullptr) listings.push_back(Listing::Prompts);
    return listings;
}

std::optional<std::string> take_page(ServerDetails& details, Listing listing, const json::Value& answer,
                                     std::size_t page) {
    const std::string method(method_of(listing));
    if (const json::Value* error = answer.find("error")) {
        details.notes.push_back("The server refused " + method + ": " + json::write_compact(*error));
        return std::nullopt;
    }
    const json::Value* items = result_member(answer, items_key(listing));
    if (items == nullptr || !items->is_array()) {
        details.notes.push_back("The server's answer to " + method + " held no list.");
        return std::nullopt;
    }
    for (const auto& item : items->as_array()) {
        if (item_count(details, listing) >= kMaxItemsPerListing) {
            details.notes.push_back("Only the first " + std::to_string(kMaxItemsPerListing) + " entries of " + method +
                                    " are shown.");
            return std::nullopt;
        }
        add_item(details, listing, item);
    }
    const json::Value* result = answer.find("result");
    auto cursor = text_member(*result, "nextCursor");
    if (!cursor) return std::nullopt;
    if (page >= kMaxPagesPerListing) {
        details.notes.push_back("Only the first " + std::to_string(kMaxPagesPerListing) + " pages of " + method +
                                " were read.");
        return std::nullopt;
    }
    return cursor;
}

void note_unanswered(ServerDetails& details, Listing listing, std::string_view why) {
    details.notes.push_back(std::string(method_of(listing)) + " gave no answer: " + std::string(why));
}

std::vector<std::string> tool_names(const ServerDetails& details) {
    std::vector<std::string> names;
    names.reserve(details.tools.size());
    for (const auto& tool : details.tools) names.push_back(tool.name);
    return names;
}

void write_details(json::Object& result, const ServerDetails& details, const ProbeTimings& timings) {
    result.set("protocol_version", optional_text(details.protocol_version));
    result.set("capabilities", details.capabilities);
    result.set("instructions", optional_text(details.instructions));
    json::Array tools;
    tools.reserve(details.tools.size());
    for (const auto& tool : details.tools) {
        tools.emplace_back(json::Object{{"name", tool.name},
                                        {"description", optional_text(tool.description)},
                                        {"inputs", named_inputs(tool.inputs)}});
    }
    result.set("tool_details", std::move(tools));
    result.set("resources", resource_array(details.resources, "uri"));
    result.set("resource_templates", resource_array(details.resource_templates, "uri_template"));
    json::Array prompts;
    prompts.reserve(details.prompts.size());
    for (const auto& prompt : details.prompts) {
        prompts.emplace_back(json::Object{{"name", prompt.name},
                                          {"description", optional_text(prompt.description)},
                                          {"arguments", named_inputs(prompt.arguments)}});
    }
    result.set("prompts", std::move(prompts));
    json::Array notes;
    for (const auto& note : details.notes) notes.emplace_back(note);
    result.set("notes", std::move(notes));
    result.set("timings", json::Object{{"start_ms", optional_ms(timings.start)},
                                       {"initialize_ms", optional_ms(timings.initialize)},
                                       {"tools_ms", optional_ms(timings.tools)},
                                       {"resources_ms", optional_ms(timings.resources)},
                                       {"resource_templates_ms", optional_ms(timings.resource_templates)},
                                       {"prompts_ms", optional_ms(timings.prompts)}});
}

void write_no_details(json::Object& result) {
    write_details(result, ServerDetails{}, ProbeTimings{});
}

}  // namespace vantro::probe
