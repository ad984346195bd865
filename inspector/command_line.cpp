// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <algorithm>
#include <charconv>

#include "file_kinds.hpp"

namespace cvinspect {

namespace {

// --help and --version belong to no subcommand: they stand for the whole run.
constexpr std::string_view kHelp = "help";
constexpr std::string_view kVersion = "version";

constexpr auto kOptionSpecs = std::to_array<OptionSpec>({
    {"as", 'a', "KIND", "read every FILE as KIND (below)"},
    {"from", 'f', "N", "show from item N on (a record, a row of dots or a word; from 0)"},
    {"count", 'n', "N", "show at most N items"},
    {"scale", 's', "N", "each dot of a picture as N x N pixels (1 to 64; 1 when not given)"},
    {"columns", 'c', "N", "columns of 49 rows to each band of a picture (1 to 4096; 32)"},
    {"invert", 'i', "", "pictures with light dots on a dark ground"},
    {kHelp, 'h', "", "this help on standard output"},
    {kVersion, '\0', "", "the version on standard output"},
});

// What one argument that starts with "-" gives.
struct OptionItem {
    const OptionSpec* spec;
    std::optional<std::string> value;
};

}  // namespace

std::span<const OptionSpec> option_specs() {
    return kOptionSpecs;
}

const OptionSpec* find_long_option(std::string_view name) {
    for (const OptionSpec& spec : kOptionSpecs)
        if (spec.long_name == name)
            return &spec;
    return nullptr;
}

const OptionSpec* find_short_option(char letter) {
    for (const OptionSpec& spec : kOptionSpecs)
        if (letter != '\0' && spec.short_name == letter)
            return &spec;
    return nullptr;
}

bool takes_option(const Subcommand& subcommand, std::string_view long_name) {
    return std::find(subcommand.options.begin(), subcommand.options.end(), long_name) !=
           subcommand.options.end();
}

void GivenOptions::add(std::string_view long_name, std::optional<std::string> value) {
    given_.emplace_back(std::string(long_name), std::move(value));
}

bool GivenOptions::has(std::string_view long_name) const {
    return std::any_of(given_.begin(), given_.end(),
                       [long_name](const auto& given) { return given.first == long_name; });
}

std::optional<std::string> GivenOptions::value(std::string_view long_name) const {
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (it->first == long_name)
            return it->second;
    return std::nullopt;
}

ParseResult parse_command_line(std::span<const std::string> args,
                               std::span<const Subcommand> table) {
    std::vector<OptionItem> items;
    std::vector<std::string> operands;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::string_view body = std::string_view(arg).substr(2);
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const OptionSpec* spec = find_long_option(name);
            if (spec == nullptr)
                return UsageError{"unknown option --" + std::string(name)};
            if (spec->value.empty()) {
                if (equals != std::string_view::npos)
                    return UsageError{"option --" + std::string(name) + " takes no value"};
                items.push_back({spec, std::nullopt});
            } else if (equals != std::string_view::npos) {
                items.push_back({spec, std::string(body.substr(equals + 1))});
            } else if (i + 1 < args.size()) {
                items.push_back({spec, args[++i]});
            } else {
                return UsageError{"option --" + std::string(name) + " needs a value (" +
                                  std::string(spec->value) + ")"};
            }
        } else {
            // A cluster of short options; one that takes a value takes the
            // rest of the argument or, when that is empty, the next one.
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const OptionSpec* spec = find_short_option(arg[at]);
                if (spec == nullptr)
                    return UsageError{"unknown option -" + std::string(1, arg[at])};
                if (spec->value.empty()) {
                    items.push_back({spec, std::nullopt});
                    continue;
                }
                if (at + 1 < arg.size())
                    items.push_back({spec, arg.substr(at + 1)});
                else if (i + 1 < args.size())
                    items.push_back({spec, args[++i]});
                else
                    return UsageError{"option -" + std::string(1, arg[at]) + " needs a value (" +
                                      std::string(spec->value) + ")"};
                break;
            }
        }
    }

    for (const OptionItem& item : items) {
        if (item.spec->long_name == kHelp)
            return HelpRequest{};
        if (item.spec->long_name == kVersion)
            return VersionRequest{};
    }
    if (operands.empty())
        return UsageError{"no subcommand given"};
    const auto row = std::find_if(table.begin(), table.end(), [&](const Subcommand& subcommand) {
        return subcommand.name == operands.front();
    });
    if (row == table.end())
        return UsageError{"unknown subcommand '" + operands.front() + "'"};
    Command command;
    command.subcommand = &*row;
    for (const OptionItem& item : items) {
        if (!takes_option(*row, item.spec->long_name))
            return UsageError{std::string(row->name) + " takes no option --" +
                              std::string(item.spec->long_name)};
        command.options.add(item.spec->long_name, item.value);
    }
    command.operands.assign(operands.begin() + 1, operands.end());
    const std::size_t count = command.operands.size();
    if (count < row->min_operands || count > row->max_operands)
        return UsageError{"usage: cvinspect " + std::string(row->name) + " " +
                          std::string(row->operands)};
    return command;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string help_text(std::span<const Subcommand> table) {
    std::string text = "usage: cvinspect SUBCOMMAND [OPTIONS] OPERANDS...\n"
                       "Shows and checks the header, pattern and program files of the\n"
                       "Cassette Vision tools, and recovers program words from records.\n\n";
    for (const Subcommand& row : table) {
        std::string line = "  cvinspect " + std::string(row.name);
        for (std::string_view name : row.options) {
            const OptionSpec* spec = name.empty() ? nullptr : find_long_option(name);
            if (spec == nullptr)
                continue;
            line += " [--";
            line += spec->long_name;
            if (!spec->value.empty()) {
                line += ' ';
                line += spec->value;
            }
            line += ']';
        }
        text +=
            line + " " + std::string(row.operands) + "\n      " + std::string(row.summary) + "\n";
    }
    text += "  cvinspect --help | -h\n  cvinspect --version\n\noptions:\n";
    for (const OptionSpec& spec : kOptionSpecs) {
        std::string names = "    ";
        if (spec.short_name != '\0') {
            names[0] = '-';
            names[1] = spec.short_name;
            names[2] = ',';
        }
        names += "--";
        names += spec.long_name;
        if (!spec.value.empty()) {
            names += ' ';
            names += spec.value;
        }
        names.resize(std::max<std::size_t>(names.size() + 2, 20), ' ');
        text += "  ";
        text += names;
        text += spec.help;
        text += '\n';
    }
    text += "\nKIND is one of " + kind_list() + ".\n";
    text += "The two header files are known by their size and magic; any other file\n"
            "needs --as. A FILE or RECORDS of - is standard input, a WORDS of - is\n"
            "standard output. Options may come before or after the operands; -- ends them.\n"
            "Exit status: 0 every file sound or the output written; 1 a problem found\n"
            "or the records refused; 2 a usage error or a file that cannot be read or\n"
            "written.\n";
    return text;
}

}  // namespace cvinspect
