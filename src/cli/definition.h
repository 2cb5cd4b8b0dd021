#pragma once
// The subcommands, their arguments and their help, in one place: the parser,
// `vantro help`, the manual page and the completion scripts all read it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace vantro::cli {

// Everything any subcommand takes; each fills only its own.
struct Options {
    std::string name, target, second;
    std::vector<std::string> env, headers, sets, to;
    std::string url, entry_json, from, rename_to, topic;
    bool json = false, all = false, reveal = false, yes = false, paste = false;
    bool replace = false, skip_existing = false;
    // The words after "--": a server's command and its arguments.
    std::vector<std::string> command;
    bool has_command = false;
};

struct SubcommandDoc {
    std::string_view name;
    std::string_view usage;    // after "vantro "
    std::string_view summary;  // one line
    std::string_view details;  // paragraphs, may be empty
    std::vector<std::string_view> examples;
    bool takes_command = false;  // accepts "-- COMMAND ARGS…"
    bool takes_target = false;   // a TARGET positional, for completion
};

const std::vector<SubcommandDoc>& subcommand_docs();
const SubcommandDoc* find_doc(std::string_view name);

// The parser for every subcommand, writing into `options`.
std::unique_ptr<CLI::App> build_parser(Options& options);

std::string overall_help();
std::string subcommand_help(const CLI::App& parser, const SubcommandDoc& doc);
std::string manual_page(const CLI::App& parser);
// bash, zsh or fish; empty for any other shell.
std::string completion_script(const CLI::App& parser, std::string_view shell);

}  // namespace vantro::cli
