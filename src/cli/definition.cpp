/*
 * Describes every subcommand once, in kDocs, and builds from that table the CLI11 parser, the
 * plain-text help, a roff manual page and shell completion scripts. build_parser binds each
 * subcommand's arguments to fields of one shared Options object, so which fields a run fills
 * depends on the single subcommand given. The help, manual and completion writers take the built
 * parser back to read each subcommand's named options, so they need a parser made by build_parser.
 * The order of kDocs sets the order in every one of these outputs.
 */
#include "cli/definition.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace vantro::cli {
namespace {

// The TARGET explanation is shared by overall_help, by subcommand_help for subcommands that take a
// target, and by the manual page's description. It is written as one long run of words because
// wrapped reflows it.
constexpr std::string_view kTargetHelp =
    "TARGET is a client id with an optional scope and project folder: \"cursor\" (the user's own settings), "
    "\"claude-code:local:/home/you/app\", \"cursor:project:.\". A relative folder is taken from the current "
    "one, and a scope without a folder means the current folder. The client ids are claude-desktop, "
    "claude-code, cursor, vscode, gemini, codex, windsurf, antigravity, copilot-cli, zed, cline, roo-code, "
    "kiro, amp, opencode and continue.";

// Space-separated client ids, offered as completion words for TARGET and for allow and revoke.
// Keeping them in one string lets them drop straight into bash, zsh and fish word lists.
constexpr std::string_view kClientIds =
    "claude-desktop claude-code cursor vscode gemini codex windsurf antigravity copilot-cli zed cline roo-code "
    "kiro amp opencode continue";

// One entry per subcommand: name, usage line, one-line summary, details (empty means none is
// printed), examples, then two flags in the order SubcommandDoc declares them. Every name here
// needs a matching branch in build_parser, or its subcommand gets only the help flag.
const std::vector<SubcommandDoc> kDocs = {
    {"list",
     "list [TARGET] [--all] [--json]",
     "List servers with their state, kind and command or address.",
     "Without TARGET: every allowed client's own settings, and the local and shared settings of the current "
     "folder where it is a project; with --all, of every remembered project. Secrets are masked.",
     {"vantro list", "vantro list cursor:project:.", "vantro list --all --json"},
     false,
     true},
    {"show",
     "show NAME [TARGET] [--reveal] [--json]",
     "Show one server in every place it is configured.",
     "Prints each entry in full as the client stores it, with secrets masked unless --reveal is given.",
     {"vantro show github", "vantro show github claude-code --reveal"},
     false,
     true},
    {"add",
     "add NAME [TARGET] [-e KEY=VALUE]… -- COMMAND [ARGS…]",
     "Add a server: a command to run, a --url, a --json entry or a pasted configuration.",
     "Other forms: add NAME [TARGET] --url URL [--header 'K: V']…, add NAME [TARGET] --json ENTRY, and "
     "add [NAME] [TARGET] --paste, which reads a configuration from standard input (a settings file, a "
     "servers block, one named server, a bare entry or a \"claude mcp add\" line). Values that look like "
     "examples or placeholders are asked for on a terminal (secrets with hidden input) and refused "
     "elsewhere unless given with --set ID=VALUE. On a terminal the entry is shown as the client will store "
     "it and written only after you confirm; --yes skips the question. Without TARGET the one allowed client "
     "is used.",
     {"vantro add github cursor -e GITHUB_TOKEN=ghp_abc -- npx -y @modelcontextprotocol/server-github",
      "vantro add docs claude-code:local:. --url https://mcp.internal.dev/mcp --header 'Authorization: Bearer abc'",
      "vantro add --paste gemini < server.json"},
     true,
     true},
    {"edit",
     "edit NAME [TARGET] [flags of add]",
     "Change a server: its command, address, variables or headers.",
     "-e and --header add or replace single values; a command after -- or --url replaces how the server is "
     "reached; --json replaces the whole entry. The same checks and confirmation as add.",
     {"vantro edit github cursor -e GITHUB_TOKEN=ghp_new", "vantro edit docs --url https://mcp.internal.dev/v2"},
     true,
     true},
    {"rename",
     "rename OLD NEW [TARGET]",
     "Give a server another name.",
     "",
     {"vantro rename github gh cursor"},
     false,
     true},
    {"enable", "enable NAME [TARGET]", "Switch a server on.", "", {"vantro enable github cursor"}, false, true},
    {"disable",
     "disable NAME [TARGET]",
     "Switch a server off, keeping its settings.",
     "",
     {"vantro disable github cursor"},
     false,
     true},
    {"remove",
     "remove NAME [TARGET] [--yes]",
     "Delete a server.",
     "The file is backed up first.",
     {"vantro remove github cursor --yes"},
     false,
     true},
    {"copy",
     "copy NAME --from TARGET --to TARGET… [--replace | --rename NEW | --skip-existing]",
     "Copy a server to other clients or scopes, in each one's own words.",
     "When the destination has a server of that name already, --replace overwrites it, --rename NEW adds the "
     "copy under another name and --skip-existing leaves it; without one of them the copy is refused.",
     {"vantro copy github --from cursor --to claude-code --to gemini:project:."},
     false,
     true},
    {"test",
     "test NAME [TARGET] | test [-e KEY=VALUE]… -- COMMAND [ARGS…] | test --url URL",
     "Start a server, or reach a remote one, and report its name, version and tools.",
     "The exit status is 0 when the server works and 1 when it does not; its error output is shown on failure.",
     {"vantro test github", "vantro test -- npx -y @modelcontextprotocol/server-everything",
      "vantro test --url http://127.0.0.1:8000/mcp"},
     true,
     true},
    {"backups",
     "backups [TARGET] [--json]",
     "List the backups of a client's settings file.",
     "Without TARGET, those of every allowed client's own settings.",
     {"vantro backups cursor"},
     false,
     true},
    {"restore",
     "restore FILE [TARGET] [--yes]",
     "Put a backup back.",
     "FILE is a name that vantro backups lists. The current file is backed up first.",
     {"vantro restore mcp.20261213-054424.605.json cursor"},
     false,
     true},
    {"logs",
     "logs NAME [--json]",
     "Print Claude Desktop's log of a server.",
     "The end of the log, as the window's log drawer shows it.",
     {"vantro logs github"},
     false,
     false},
    {"restart",
     "restart [--json]",
     "Quit Claude Desktop when it runs and open it again, so that it loads changes.",
     "Servers changed in Claude Desktop's settings while it runs take effect only after a restart.",
     {"vantro restart"},
     false,
     false},
    {"status",
     "status [--json]",
     "Show which file each client uses, whether it exists, whether Vantro may change it and whether Claude "
     "Desktop runs.",
     "",
     {"vantro status"},
     false,
     false},
    {"allow",
     "allow CLIENT",
     "Let Vantro read and change a client's MCP settings.",
     "",
     {"vantro allow cursor"},
     false,
     false},
    {"revoke", "revoke CLIENT", "Take that permission back.", "", {"vantro revoke cursor"}, false, false},
    {"help", "help [SUBCOMMAND]", "Show the help of a subcommand.", "", {"vantro help add"}, false, false},
    {"completion",
     "completion SHELL",
     "Print the completion script for bash, zsh or fish.",
     "",
     {"vantro completion bash > ~/.local/share/bash-completion/completions/vantro"},
     false,
     false},
};

// Binds the optional positional target to options.target. allow and revoke fill the same field
// through their own required client positional instead.
void add_target(CLI::App& sub, Options& options) {
    sub.add_option("target", options.target, "Where: a client id, optionally with scope and folder");
}

// Every subcommand that prints data gets the same --json flag writing options.json. add and edit
// take --json as an entry value, so they never call this.
void add_json_output(CLI::App& sub, Options& options) {
    sub.add_flag("--json", options.json,
                 "Print the command's result as JSON (several places: an object of them by TARGET)");
}

// Flags shared by add and edit, with --paste only for add. -e, --header and --set take one value
// per occurrence, and TakeAll keeps every occurrence. So "-e A=1 -e B=2" leaves both values in
// options.env rather than only the last.
void add_entry_flags(CLI::App& sub, Options& options, bool with_paste) {
    sub.add_option("-e,--env", options.env, "An environment variable KEY=VALUE (repeatable)")
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sub.add_option("--url", options.url, "The address of a remote server")->type_name("URL");
    sub.add_option("--header", options.headers, "An HTTP header 'Name: value' (repeatable)")
        ->type_name("'K: V'")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sub.add_option("--json", options.entry_json, "The whole entry as JSON")->type_name("ENTRY");
    if (with_paste) sub.add_flag("--paste", options.paste, "Read a pasted configuration from standard input");
    sub.add_option("--set", options.sets, "A value asked for, by its id: ID=VALUE (repeatable)")
        ->type_name("ID=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sub.add_flag("-y,--yes", options.yes, "Write without asking");
}

// Manual pages are read as ASCII: the few other characters the help uses
// become roff's own names for them.
std::string escaped_roff(std::string_view text) {
    // Non-ASCII characters first become plain ASCII or a roff glyph name marked with \x01. The
    // second pass turns that marker into a backslash only after literal backslashes have been
    // escaped, so the glyph escapes are not doubled. Each search resumes after the inserted text,
    // so a replacement is never rescanned.
    std::string ascii(text);
    for (auto [from, to] :
         {std::pair<std::string_view, std::string_view>{"…", "..."}, {"“", "\x01(lq"}, {"”", "\x01(rq"}, {"’", "'"}}) {
        for (auto at = ascii.find(from); at != std::string::npos; at = ascii.find(from, at + to.size()))
            ascii.replace(at, from.size(), to);
    }
    std::string out;
    bool line_start = true;
    // For example, the line ".x -y" comes out as "\&.x \-y". A dot or quote at the start of a line
    // would begin a roff request, so \& goes before it. Every hyphen becomes \- so that option
    // names print with a minus sign.
    for (char c : ascii) {
        if (c == '\x01') {
            out += "\\";
            line_start = false;
            continue;
        }
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (line_start && (c == '.' || c == '\''))
            out += std::string("\\&") + c;
        else
            out.push_back(c);
        // Only a newline marks the next character as a line start. The marker branch above clears
        // the flag itself, because its continue skips this line.
        line_start = c == '\n';
    }
    return out;
}

// Joins the short names, then the long names, each with its dashes: a "-y,--yes" flag gives "-y,
// --yes".
std::string option_names(const CLI::Option& option) {
    std::string out;
    for (const auto& name : option.get_snames()) out += (out.empty() ? "-" : ", -") + name;
    for (const auto& name : option.get_lnames()) out += (out.empty() ? "--" : ", --") + name;
    return out;
}

// The value an option takes, as its help shows it; empty for a flag.
std::string option_value(const CLI::Option& option) {
    // A flag expects at most zero values, so it shows nothing. An option without a type name shows
    // the generic VALUE, while -e shows KEY=VALUE.
    if (option.get_expected_max() == 0) return {};
    std::string type = option.get_type_name();
    return type.empty() ? "VALUE" : type;
}

// Keeps only options written with dashes, leaving out positionals such as name or target. The
// -h,--help flag each subcommand sets stays in, so plain help and completions list it and
// manual_page has to skip it.
std::vector<const CLI::Option*> named_options(const CLI::App& sub) {
    return sub.get_options([](const CLI::Option* option) { return option->nonpositional(); });
}

// Greedy word wrap. Words split at single spaces are added to a line that starts with indent
// spaces, until the next word would pass width; then the line is flushed. A line holding only its
// indent always takes the next word, so a word longer than width sits alone on an over-long line.
// Example with width 10 and indent 2: "aa bbb cccc" gives "  aa bbb" (8 characters), then "
// cccc", since 8 + 1 + 4 = 13 is more than 10.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width = 78) {
    std::string out, line(indent, ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        if (line.size() > indent && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        if (line.size() > indent) line.push_back(' ');
        line += word;
        // Steps over the one space after the word. At the end of the text this moves start past
        // size, which ends the loop.
        start = end + 1;
    }
    // The last line is flushed only if it holds a word, so empty text gives an empty string.
    if (line.size() > indent) out += line + "\n";
    return out;
}

}  // namespace

const std::vector<SubcommandDoc>& subcommand_docs() {
    return kDocs;
}

// Linear search by exact name over kDocs, returning nullptr for a name not in the table, which
// callers must check. Because kDocs has static storage, the returned pointer stays valid for the
// whole run.
const SubcommandDoc* find_doc(std::string_view name) {
    auto found = std::ranges::find(kDocs, name, &SubcommandDoc::name);
    return found == kDocs.end() ? nullptr : &*found;
}

std::unique_ptr<CLI::App> build_parser(Options& options) {
    auto app = std::make_unique<CLI::App>("vantro", "vantro");
    // Called with no name, which in CLI11 removes the top-level help flag. Each subcommand sets
    // its own -h,--help below, and overall_help writes the top-level text separately.
    app->set_help_flag();
    // Exactly one subcommand per run: giving none, or two, is a parse error. Because only one
    // subcommand's bindings are ever filled, one Options object can serve them all.
    app->require_subcommand(1, 1);
    for (const auto& doc : kDocs) {
        CLI::App& sub = *app->add_subcommand(std::string(doc.name), std::string(doc.summary));
        sub.set_help_flag("-h,--help", "Show this help");
        // Arguments are attached by comparing names. Renaming an entry in kDocs without renaming
        // its branch here leaves that subcommand with no arguments.
        const std::string_view name = doc.name;
        if (name == "list") {
            add_target(sub, options);
            sub.add_flag("--all", options.all, "Also every remembered project");
            add_json_output(sub, options);
        } else if (name == "show") {
            sub.add_option("name", options.name, "The server's name")->required();
            add_target(sub, options);
            sub.add_flag("--all", options.all, "Also look in every remembered project");
            sub.add_flag("--reveal", options.reveal, "Show secrets instead of masking them");
            add_json_output(sub, options);
        } else if (name == "add" || name == "edit") {
            // add's name may be left out, as its --paste usage shows; edit requires it.
            auto* server = sub.add_option("name", options.name, "The server's name");
            if (name == "edit") server->required();
            add_target(sub, options);
            add_entry_flags(sub, options, name == "add");
            if (name == "add") sub.add_flag("--replace", options.replace, "Replace a server of the same name");
        } else if (name == "rename") {
            // rename stores the old name in options.name and the new one in options.second.
            // restore reuses options.second for its file name.
            sub.add_option("old", options.name, "The server's name")->required();
            sub.add_option("new", options.second, "Its new name")->required();
            add_target(sub, options);
        } else if (name == "enable" || name == "disable") {
            sub.add_option("name", options.name, "The server's name")->required();
            add_target(sub, options);
        } else if (name == "remove") {
            sub.add_option("name", options.name, "The server's name")->required();
            add_target(sub, options);
            sub.add_flag("-y,--yes", options.yes, "Delete without asking");
        } else if (name == "copy") {
            sub.add_option("name", options.name, "The server's name")->required();
            // --from takes one target. --to is required and repeatable, with each occurrence
            // adding one destination to options.to.
            sub.add_option("--from", options.from, "Where the server is")->type_name("TARGET")->required();
            sub.add_option("--to", options.to, "Where it goes (repeatable)")
                ->type_name("TARGET")
                ->required()
                ->expected(1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            auto* replace = sub.add_flag("--replace", options.replace, "Overwrite a server of the same name");
            auto* rename =
                sub.add_option("--rename", options.rename_to, "Add the copy under this name instead")->type_name("NEW");
            auto* skip = sub.add_flag("--skip-existing", options.skip_existing, "Leave a server of the same name");
            // The three collision choices exclude each other, so any two together is a parse
            // error. Giving none of them is allowed at parse time.
            replace->excludes(rename)->excludes(skip);
            rename->excludes(skip);
            sub.add_option("--set", options.sets, "A value asked for, by its id: ID=VALUE (repeatable)")
                ->type_name("ID=VALUE")
                ->expected(1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            sub.add_flag("-y,--yes", options.yes, "Write without asking");
        } else if (name == "test") {
            // test either names a configured server with a target, or describes one through -e,
            // --header and --url. For that reason the parser requires none of them.
            sub.add_option("name", options.name, "A configured server's name");
            add_target(sub, options);
            sub.add_option("-e,--env", options.env, "An environment variable KEY=VALUE (repeatable)")
                ->type_name("KEY=VALUE")
                ->expected(1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            sub.add_option("--url", options.url, "The address of a remote server")->type_name("URL");
            sub.add_option("--header", options.headers, "An HTTP header 'Name: value' (repeatable)")
                ->type_name("'K: V'")
                ->expected(1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            add_json_output(sub, options);
        } else if (name == "backups") {
            add_target(sub, options);
            add_json_output(sub, options);
        } else if (name == "restore") {
            sub.add_option("file", options.second, "The backup's file name")->required();
            add_target(sub, options);
            sub.add_flag("-y,--yes", options.yes, "Restore without asking");
        } else if (name == "logs") {
            sub.add_option("name", options.name, "The server's name")->required();
            add_json_output(sub, options);
        } else if (name == "status" || name == "restart") {
            add_json_output(sub, options);
        } else if (name == "allow" || name == "revoke") {
            // allow and revoke read a bare client id into options.target, the same field other
            // subcommands parse as a TARGET.
            sub.add_option("client", options.target, "The client's id")->required();
        } else if (name == "help") {
            // help and completion both store their positional in options.topic.
            sub.add_option("subcommand", options.topic, "The subcommand");
        } else if (name == "completion") {
            // IsMember rejects any other shell at parse time. completion_script itself returns an
            // empty string for a shell it does not know.
            sub.add_option("shell", options.topic, "bash, zsh or fish")
                ->required()
                ->check(CLI::IsMember({"bash", "zsh", "fish"}));
        }
    }
    return app;
}

std::string overall_help() {
    std::string out =
        "Usage: vantro SUBCOMMAND [ARGS…]\n"
        "Manage the MCP servers of Claude and other AI apps.\n\n"
        "Subcommands:\n";
    // Names are padded to the longest name plus two spaces. The longest is completion, at 10
    // letters, so list gets 8 spaces and every summary starts 14 characters in.
    std::size_t width = 0;
    for (const auto& doc : kDocs) width = std::max(width, doc.name.size());
    for (const auto& doc : kDocs) {
        std::string line = "  " + std::string(doc.name) + std::string(width - doc.name.size() + 2, ' ');
        out += line + std::string(doc.summary) + "\n";
    }
    // Bare vantro, serve, call and --version have no kDocs entry, so they are listed by hand here
    // and in manual_page.
    out +=
        "\nAlso:\n"
        "  vantro                          open the window\n"
        "  vantro serve [--port N]         serve the interface to a browser on 127.0.0.1\n"
        "  vantro call COMMAND [ARGS_JSON] run one command and print its JSON result\n"
        "  vantro --version                print the version\n\n";
    out += wrapped(kTargetHelp, 0);
    out += "\nRun \"vantro help SUBCOMMAND\" for its flags. Exit status: 0 success, 1 failure, 2 usage error.\n";
    return out;
}

std::string subcommand_help(const CLI::App& parser, const SubcommandDoc& doc) {
    std::string out = "Usage: vantro " + std::string(doc.usage) + "\n" + std::string(doc.summary) + "\n";
    if (!doc.details.empty()) out += "\n" + wrapped(doc.details, 0);
    // The subcommand is looked up by the doc's name and dereferenced without a check.
    const CLI::App* sub = parser.get_subcommand(std::string(doc.name));
    std::vector<std::pair<std::string, std::string>> lines;
    // Each left column holds the names plus the value, such as "-e, --env KEY=VALUE". The columns
    // are aligned to the widest left part plus two spaces. The Options heading is skipped when the
    // list is empty.
    for (const CLI::Option* option : named_options(*sub)) {
        std::string left = option_names(*option);
        if (auto value = option_value(*option); !value.empty()) left += " " + value;
        lines.emplace_back(std::move(left), option->get_description());
    }
    if (!lines.empty()) {
        std::size_t width = 0;
        for (const auto& line : lines) width = std::max(width, line.first.size());
        out += "\nOptions:\n";
        for (const auto& [left, description] : lines)
            out += "  " + left + std::string(width - left.size() + 2, ' ') + description + "\n";
    }
    // Only docs with takes_target set repeat the TARGET explanation.
    if (doc.takes_target) out += "\n" + wrapped(kTargetHelp, 0);
    if (!doc.examples.empty()) {
        out += "\nExamples:\n";
        for (auto example : doc.examples) out += "  " + std::string(example) + "\n";
    }
    return out;
}

std::string manual_page(const CLI::App& parser) {
    // Roff source for manual section 1. VANTRO_VERSION must expand to a string literal, since it
    // is joined to the neighbouring literals at compile time. Text taken from kDocs or from option
    // data goes through escaped_roff, while the hand-written roff here is already escaped.
    std::string out = ".TH VANTRO 1 \"December 2026\" \"Vantro " VANTRO_VERSION
                      "\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "vantro \\- manage the MCP servers of Claude and other AI apps\n"
                      ".SH SYNOPSIS\n"
                      ".B vantro\n.br\n";
    // The synopsis repeats every usage line after a bold vantro, with one line each, separated by
    // .br.
    for (const auto& doc : kDocs) out += ".B vantro\n" + escaped_roff(doc.usage) + "\n.br\n";
    out +=
        ".B vantro call\n.I command\n.RI [ arguments ]\n.br\n"
        ".B vantro serve\n.RB [ \\-\\-port\n.IR port ]\n.br\n"
        ".B vantro \\-\\-version\n"
        ".SH DESCRIPTION\n"
        "Vantro manages the MCP (Model Context Protocol) servers of Claude Desktop,\n"
        "Claude Code, Cursor, VS Code, Gemini CLI, Codex, Windsurf, Antigravity,\n"
        "Copilot CLI, Zed, Cline, Roo Code, Kiro, Amp, OpenCode and Continue by\n"
        "editing their settings files safely: it keeps every other setting as it is and backs a file up before\n"
        "every change.\n"
        ".PP\n"
        "Without arguments it opens its window; the subcommands below do the same work from a terminal.\n"
        ".PP\n" +
        escaped_roff(kTargetHelp) + "\n.SH SUBCOMMANDS\n";
    for (const auto& doc : kDocs) {
        out += ".TP\n.B " + escaped_roff(doc.usage) + "\n" + escaped_roff(doc.summary) + "\n";
        if (!doc.details.empty()) out += escaped_roff(doc.details) + "\n";
        const CLI::App* sub = parser.get_subcommand(std::string(doc.name));
        for (const CLI::Option* option : named_options(*sub)) {
            // Unlike the plain help, the manual drops the help flag, found as the option whose
            // only long name is help.
            if (option->get_lnames() == std::vector<std::string>{"help"}) continue;
            // Names are set in bold and the value in italics; \fR returns to roman type.
            std::string left = "\\fB" + escaped_roff(option_names(*option)) + "\\fR";
            if (auto value = option_value(*option); !value.empty()) left += " \\fI" + escaped_roff(value) + "\\fR";
            out += ".RS\n.TP\n" + left + "\n" + escaped_roff(option->get_description()) + "\n.RE\n";
        }
    }
    out +=
        ".TP\n.B call \\fIcommand\\fP \\fR[\\fP\\fIarguments\\fP\\fR]\\fP\n"
        "Runs one of the window's commands with a JSON object of arguments and prints\n"
        "its result as JSON. A command's error is printed on standard error\n"
        "(exit status 1); an unknown command or arguments that are not a JSON object\n"
        "exit with status 2.\n"
        ".TP\n.B serve \\fR[\\fP\\-\\-port \\fIport\\fP\\fR]\\fP\n"
        "Serves the same interface to a browser on 127.0.0.1 only and prints its\n"
        "address, which holds a token that is new on every run.\n"
        ".TP\n.B \\-\\-version\nPrints the version.\n"
        ".SH EXIT STATUS\n"
        "0 on success, 1 when the work failed (for \\fBtest\\fR: the server does not work), 2 for a usage error.\n"
        ".SH ENVIRONMENT\n"
        ".TP\n.B NO_COLOR\nWhen set, output is never coloured; otherwise colour is used only on a terminal.\n"
        ".SH EXAMPLES\n.EX\n";
    // The examples of every subcommand go into one .EX block, followed by one hand-written call
    // example.
    for (const auto& doc : kDocs)
        for (auto example : doc.examples) out += escaped_roff(example) + "\n";
    out += "vantro call client_status \\(aq{\"client\":\"cursor\"}\\(aq\n.EE\n";
    out +=
        ".SH FILES\n"
        ".TP\n.I $XDG_DATA_HOME/com.vantro.desktop/\n"
        "Consent, remembered projects and backups\n"
        "(by default under\n.IR ~/.local/share ).\n";
    return out;
}

// Builds the first-word list from kDocs plus call and serve. For each subcommand it then adds the
// flag names read from the parser and the words its positionals may take. For any shell other than
// bash, zsh or fish, out stays empty.
std::string completion_script(const CLI::App& parser, std::string_view shell) {
    std::string names;
    for (const auto& doc : kDocs) names += (names.empty() ? "" : " ") + std::string(doc.name);
    names += " call serve";
    auto flags_of = [&](const SubcommandDoc& doc) {
        std::string flags;
        for (const CLI::Option* option : named_options(*parser.get_subcommand(std::string(doc.name)))) {
            for (const auto& name : option->get_snames()) flags += " -" + name;
            for (const auto& name : option->get_lnames()) flags += " --" + name;
        }
        // Drops the leading space that the first flag brought in. The result is empty when the
        // subcommand has no named options.
        return flags.empty() ? flags : flags.substr(1);
    };
    // Client ids for allow, revoke and any subcommand with takes_target set. Subcommand names for
    // help, which therefore also offers call and serve. The three shells for completion, and
    // nothing otherwise.
    auto positional_words = [&](const SubcommandDoc& doc) -> std::string {
        if (doc.name == "allow" || doc.name == "revoke") return std::string(kClientIds);
        if (doc.name == "help") return names;
        if (doc.name == "completion") return "bash zsh fish";
        if (doc.takes_target) return std::string(kClientIds);
        return {};
    };

    std::string out;
    if (shell == "bash") {
        // Bash: the first word completes from subcommand names and the top-level flags. Later
        // words complete from the flags and positional words of the subcommand in COMP_WORDS[1].
        // The -o default option falls back to file names when compgen finds nothing.
        out =
            "# bash completion for vantro\n"
            "_vantro() {\n"
            "    local cur=${COMP_WORDS[COMP_CWORD]} sub=${COMP_WORDS[1]} words\n"
            "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
            "        words=\"" +
            names +
            " --help --version\"\n"
            "    else\n"
            "        case $sub in\n";
        for (const auto& doc : kDocs)
            out += "        " + std::string(doc.name) + ") words=\"" + flags_of(doc) + " " + positional_words(doc) +
                   "\" ;;\n";
        out +=
            "        *) words=\"\" ;;\n"
            "        esac\n"
            "    fi\n"
            "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
            "}\n"
            "complete -o default -F _vantro vantro\n";
    } else if (shell == "zsh") {
        out =
            "#compdef vantro\n"
            "# zsh completion for vantro\n"
            "_vantro() {\n"
            "    local -a subcommands\n"
            "    subcommands=(\n";
        // _describe reads each item as name:description. Single quotes are removed so the quoted
        // item stays whole, and colons in the summary become spaces.
        for (const auto& doc : kDocs) {
            std::string summary(doc.summary);
            std::erase(summary, '\'');
            std::ranges::replace(summary, ':', ' ');
            out += "        '" + std::string(doc.name) + ":" + summary + "'\n";
        }
        out +=
            "    )\n"
            "    if (( CURRENT == 2 )); then\n"
            "        _describe 'subcommand' subcommands\n"
            "        return\n"
            "    fi\n"
            "    local -a choices\n"
            "    case $words[2] in\n";
        for (const auto& doc : kDocs)
            out += "        " + std::string(doc.name) + ") choices=(" + flags_of(doc) + " " + positional_words(doc) +
                   ") ;;\n";
        // After the choices, _files also offers file names at every position past the subcommand.
        out +=
            "    esac\n"
            "    compadd -a choices\n"
            "    _files\n"
            "}\n"
            "# Autoloaded from fpath it runs at once; sourced, it registers itself.\n"
            "if [ \"$funcstack[1]\" = \"_vantro\" ]; then\n"
            "    _vantro \"$@\"\n"
            "else\n"
            "    compdef _vantro vantro\n"
            "fi\n";
    } else if (shell == "fish") {
        // The -f option turns off file completion for vantro as a whole. Each subcommand name is
        // offered only before a subcommand has been typed, and its flags only after it has.
        out = "# fish completion for vantro\ncomplete -c vantro -f\n";
        for (const auto& doc : kDocs) {
            std::string summary(doc.summary);
            std::erase(summary, '\'');
            out +=
                "complete -c vantro -n __fish_use_subcommand -a " + std::string(doc.name) + " -d '" + summary + "'\n";
            for (const CLI::Option* option : named_options(*parser.get_subcommand(std::string(doc.name)))) {
                std::string line = "complete -c vantro -n '__fish_seen_subcommand_from " + std::string(doc.name) + "'";
                for (const auto& name : option->get_snames()) line += " -s " + name;
                for (const auto& name : option->get_lnames()) line += " -l " + name;
                // The -r option marks an option that needs a value; flags, which expect none,
                // leave it out.
                if (option->get_expected_max() != 0) line += " -r";
                std::string description = option->get_description();
                std::erase(description, '\'');
                out += line + " -d '" + description + "'\n";
            }
            // The positional words are passed as one quoted -a argument, which fish splits into
            // separate candidates.
            if (auto words = positional_words(doc); !words.empty())
                out += "complete -c vantro -n '__fish_seen_subcommand_from " + std::string(doc.name) + "' -a '" +
                       words + "'\n";
        }
    }
    return out;
}

}  // namespace vantro::cli
