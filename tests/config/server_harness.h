#pragma once
// The whole command table over a temporary home: files are named with "~/"
// (the home folder), "@/" (the application's data folder) and "{project}"
// (a project folder that exists), and commands are called as the page calls
// them, after the user allowed the client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/targets.h"
#include "lib/json.h"
#include "support/temp_home.h"

namespace vantro::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

inline json::Value parse_json(std::string_view text) {
    auto value = json::parse(text);
    return value ? *value : json::Value();
}

// The `.json` entries of a folder, sorted by name; none when it is missing.
inline std::vector<std::string> json_files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// "ok: <compact result>" or "error: <text>", so one string says both.
inline std::string outcome(const Result<json::Value>& result) {
    return result ? "ok: " + json::write_compact(*result) : "error: " + result.error();
}

class ServerHarness : public test::TempHome {
protected:
    void SetUp() override {
        test::TempHome::SetUp();
        std::filesystem::create_directories(project());
        register_all_commands(table_);
    }

    std::filesystem::path project() const { return home / "work" / "app"; }

    // Replaces {project}, {hash} (the project's hash), {pid} and {home}.
    std::string expand(std::string text) const {
        const std::pair<std::string, std::string> placeholders[] = {
            {"{project}", project().string()},
            {"{hash}", project_hash(project().string())},
            {"{pid}", std::to_string(::getpid())},
            {"{home}", home.string()},
        };
        for (const auto& [placeholder, value] : placeholders)
            for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
                text.replace(at, placeholder.size(), value);
        return text;
    }

    std::filesystem::path file(const std::string& name) const {
        const std::string expanded = expand(name);
        if (expanded.starts_with("~/")) return home / expanded.substr(2);
        if (expanded.starts_with("@/")) return data_folder() / expanded.substr(2);
        return expanded;
    }

    // Writes each file; the text "<dir>" makes a folder instead.
    void put(const Files& files) const {
        for (const auto& [name, text] : files) {
            if (text == "<dir>")
                std::filesystem::create_directories(file(name));
            else
                write_file(file(name), expand(text));
        }
    }

    // The file as compact JSON, or "missing", or "unparsable: <bytes>".
    std::string compact(const std::string& name) const {
        const auto named = file(name);
        if (!std::filesystem::exists(named)) return "missing";
        auto value = json::parse(read_file(named));
        return value ? json::write_compact(*value) : "unparsable: " + read_file(named);
    }

    std::size_t backups(const std::string& folder) const {
        return json_files(file("@/backups/" + expand(folder))).size();
    }

    Result<json::Value> call(std::string_view command, const std::string& args) {
        auto parsed = json::parse(expand(args));
        if (!parsed) return fail("test arguments are not JSON: " + args);
        return table_.call(command, *parsed);
    }

    void allow(const std::string& client) {
        auto allowed = call("set_access", R"({"client":")" + client + R"(","allowed":true})");
        ASSERT_TRUE(allowed) << allowed.error();
    }

    CommandTable table_;
};

}  // namespace vantro::testing
