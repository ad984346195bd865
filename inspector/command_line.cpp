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

constexpr auto kOptionRows = std::to_array<OptionRow>({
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
    const OptionRow* option;
    std::optional<std::string> value;
};

}  // namespace

std::span<const OptionRow> option_rows() {
    return kOptionRows;
}

const OptionRow* find_long_option(std::string_view name) {
    for (const OptionRow& option : kOptionRows)
        if (option.long_name == name)
            return &option;
    return nullptr;
}

const OptionRow* find_short_option(char letter) {
    for (const OptionRow& option : kOptionRows)
        if (letter != '\0' && option.short_name == letter)
            return &option;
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

namespace {

// The arguments split into options, in order, and operands.
struct Split {
    std::vector<OptionItem> items;
    std::vector<std::string> operands;
};

// A reader of the arguments, one at a time, for the options that take the
// next argument as their value.
class Arguments {
public:
    explicit Arguments(std::span<const std::string> args) : args_(args) {}
    bool done() const { return at_ >= args_.size(); }
    const std::string& next() { return args_[at_++]; }

private:
    std::span<const std::string> args_;
    std::size_t at_ = 0;
};

// "--name", "--name=value" or "--name value"; nothing, or the reason.
std::optional<UsageError> take_long_option(std::string_view body, Arguments& args, Split& split) {
    const std::size_t equals = body.find('=');
    const std::string name(body.substr(0, equals));
    const OptionRow* option = find_long_option(name);
    if (option == nullptr)
        return UsageError{"unknown option --" + name};
    if (option->value.empty()) {
        if (equals != std::string_view::npos)
            return UsageError{"option --" + name + " takes no value"};
        split.items.push_back({option, std::nullopt});
    } else if (equals != std::string_view::npos) {
        split.items.push_back({option, std::string(body.substr(equals + 1))});
    } else if (!args.done()) {
        split.items.push_back({option, args.next()});
    } else {
        return UsageError{"option --" + name + " needs a value (" + std::string(option->value) +
                          ")"};
    }
    return std::nullopt;
}

// A cluster of short options, "-ab"; one that takes a value takes the rest
// of the argument or, when that is empty, the next one.
std::optional<UsageError> take_short_options(std::string_view cluster, Arguments& args,
                                             Split& split) {
    for (std::size_t at = 0; at < cluster.size(); ++at) {
        const std::string letter(1, cluster[at]);
        const OptionRow* option = find_short_option(cluster[at]);
        if (option == nullptr)
            return UsageError{"unknown option -" + letter};
        if (option->value.empty()) {
            split.items.push_back({option, std::nullopt});
            continue;
        }
        if (at + 1 < cluster.size())
            split.items.push_back({option, std::string(cluster.substr(at + 1))});
        else if (!args.done())
            split.items.push_back({option, args.next()});
        else
            return UsageError{"option -" + letter + " needs a value (" +
                              std::string(option->value) + ")"};
        break;
    }
    return std::nullopt;
}

std::variant<Split, UsageError> split_arguments(std::span<const std::string> all) {
    Split split;
    Arguments args(all);
    bool options_ended = false;
    while (!args.done()) {
        const std::string& arg = args.next();
        std::optional<UsageError> error;
        if (options_ended || arg.size() < 2 || arg[0] != '-')
            split.operands.push_back(arg);
        else if (arg == "--")
            options_ended = true;
        else if (arg[1] == '-')
            error = take_long_option(std::string_view(arg).substr(2), args, split);
        else
            error = take_short_options(std::string_view(arg).substr(1), args, split);
        if (error)
            return *error;
    }
    return split;
}

}  // namespace

ParseResult parse_command_line(std::span<const std::string> args,
                               std::span<const Subcommand> table) {
    auto split_or_error = split_arguments(args);
    if (auto* error = std::get_if<UsageError>(&split_or_error))
        return *error;
    const std::vector<OptionItem>& items = std::get<Split>(split_or_error).items;
    const std::vector<std::string>& operands = std::get<Split>(split_or_error).operands;

    for (const OptionItem& item : items) {
        if (item.option->long_name == kHelp)
            return HelpRequest{};
        if (item.option->long_name == kVersion)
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
        if (!takes_option(*row, item.option->long_name))
            return UsageError{std::string(row->name) + " takes no option --" +
                              std::string(item.option->long_name)};
        command.options.add(item.option->long_name, item.value);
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
            const OptionRow* option = name.empty() ? nullptr : find_long_option(name);
            if (option == nullptr)
                continue;
            line += " [--";
            line += option->long_name;
            if (!option->value.empty()) {
                line += ' ';
                line += option->value;
            }
            line += ']';
        }
        text +=
            line + " " + std::string(row.operands) + "\n      " + std::string(row.summary) + "\n";
    }
    text += "  cvinspect --help | -h\n  cvinspect --version\n\noptions:\n";
    for (const OptionRow& option : kOptionRows) {
        std::string names = "    ";
        if (option.short_name != '\0') {
            names[0] = '-';
            names[1] = option.short_name;
            names[2] = ',';
        }
        names += "--";
        names += option.long_name;
        if (!option.value.empty()) {
            names += ' ';
            names += option.value;
        }
        names.resize(std::max<std::size_t>(names.size() + 2, 20), ' ');
        text += "  ";
        text += names;
        text += option.help;
        text += '\n';
    }
    text += "\nKIND is one of " + kind_list() + ".\n";
    text += "The two header files are known by their size and magic; any other file\n"
            "needs --as (render needs --as raw or --as packed). An input of - (FILE,\n"
            "RECORDS, PATTERNS, PICTURE.png) is standard input, an output of - (WORDS,\n"
            "PICTURE.png, RAW) standard output. Options may come before or after the\n"
            "operands; -- ends them.\n"
            "Exit status: 0 every file sound or the output written; 1 a problem found\n"
            "or the records refused; 2 a usage error or a file that cannot be read or\n"
            "written.\n";
    return text;
}

}  // namespace cvinspect
