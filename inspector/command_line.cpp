// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace cvinspect {

namespace {

struct OptionRow {
    Option option;
    const char* long_name;  // --as
    char short_name;        // -a, or 0
    const char* value;      // the value's name, or nullptr for a flag
};

constexpr std::array<OptionRow, 9> kOptionRows = {{
    {Option::as, "as", 'a', "KIND"},
    {Option::from, "from", 'f', "N"},
    {Option::count, "count", 'n', "N"},
    {Option::scale, "scale", 's', "N"},
    {Option::columns, "columns", 'c', "N"},
    {Option::invert, "invert", 'i', nullptr},
    {Option::verbose, "verbose", 'v', nullptr},
    {Option::help, "help", 'h', nullptr},
    {Option::version, "version", '\0', nullptr},
}};

// getopt_long's code for an option: its letter, or a number past every
// letter for one without.
int code_of(const OptionRow& row) {
    return row.short_name != '\0' ? row.short_name : 0x100 + static_cast<int>(row.option);
}

const OptionRow* row_of_code(int code) {
    const auto* const row = std::find_if(kOptionRows.begin(), kOptionRows.end(),
                                         [code](const OptionRow& r) { return code_of(r) == code; });
    return code != 0 && row != kOptionRows.end() ? row : nullptr;
}

std::string long_name(const OptionRow& row) {
    return "--" + std::string(row.long_name);
}

struct Given {
    const OptionRow* row;
    std::string value;
};

// The options in the order given and the operands, or why not.
struct Scanned {
    std::vector<Given> options;
    std::vector<std::string> operands;
};

// What went wrong when getopt_long returned ':' or '?' for `words`.
UsageError scan_error(int code, const std::vector<std::string>& words) {
    const OptionRow* row = row_of_code(optopt);
    // A flag given a value ("--invert=yes"); one C library tells it with ':'.
    if (row != nullptr && row->value == nullptr)
        return {"option " + long_name(*row) + " takes no value"};
    if (code == ':' && row != nullptr)  // a missing value is the last argument's
        return {
            "option " +
            (words.back().starts_with("--") ? long_name(*row) : std::string{'-', row->short_name}) +
            " needs a value (" + row->value + ")"};
    if (optopt != 0)
        return {"unknown option -" + std::string(1, static_cast<char>(optopt))};
    const std::string& word = words[static_cast<std::size_t>(optind - 1)];
    return {"unknown option " + word.substr(0, word.find('='))};
}

std::variant<Scanned, UsageError> scan(std::span<const std::string> args) {
    std::string short_options = ":";
    std::vector<option> long_options;
    long_options.reserve(kOptionRows.size() + 1);
    for (const OptionRow& row : kOptionRows) {
        long_options.push_back({row.long_name,
                                row.value != nullptr ? required_argument : no_argument, nullptr,
                                code_of(row)});
        if (row.short_name != '\0')
            short_options.append(1, row.short_name).append(row.value != nullptr ? ":" : "");
    }
    long_options.push_back({nullptr, 0, nullptr, 0});
    // getopt_long permutes the vector it is given; this is our own copy,
    // with a program name whether or not the tool was started with one.
    std::vector<std::string> words{"cvinspect"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    Scanned scanned;
    optind = 0;  // a fresh scan, whatever ran before
    opterr = 0;  // the reasons are ours, in one form on every C library
    for (int code = 0; (code = getopt_long(argc, argv.data(), short_options.c_str(),
                                           long_options.data(), nullptr)) != -1;) {
        if (code == ':' || code == '?')
            return scan_error(code, words);
        scanned.options.push_back({row_of_code(code), optarg != nullptr ? optarg : ""});
    }
    scanned.operands.assign(argv.begin() + optind, argv.end() - 1);
    return scanned;
}

// Why --as does not suit the subcommand: render needs a pattern file's kind,
// the others any kind there is.
std::optional<UsageError> kind_problem(const Command& command, const Given* as) {
    const Subcommand& row = *command.subcommand;
    const std::string mend = ": give --as raw or --as packed";
    if (row.kind_use == KindUse::patterns_required && as == nullptr)
        return UsageError{std::string(row.name) + " needs the kind of " + command.operands.front() +
                          mend};
    if (row.kind_use == KindUse::patterns_required && command.options.kind != Kind::raw &&
        command.options.kind != Kind::packed)
        return UsageError{std::string(row.name) + " draws pattern files, not '" + as->value + "'" +
                          mend};
    if (as != nullptr && !command.options.kind)
        return UsageError{"unknown kind '" + as->value + "' for --as: the kinds are " +
                          kind_list()};
    return std::nullopt;
}

// The value of one option into `options`, or why it is none.
std::optional<UsageError> take_value(const Given& item, Options& options) {
    const Option option = item.row->option;
    const auto value = parse_count(item.value);
    if (option == Option::from || option == Option::count) {
        if (!value)
            return UsageError{long_name(*item.row) + " takes a number, not '" + item.value + "'"};
        (option == Option::from ? options.from : options.count) = *value;
    } else if (option == Option::scale || option == Option::columns) {
        const std::uint32_t most = option == Option::scale ? kMaxScale : kMaxColumns;
        if (!value || *value < 1 || *value > most)
            return UsageError{long_name(*item.row) + " takes a number from 1 to " +
                              std::to_string(most) + ", not '" + item.value + "'"};
        (option == Option::scale ? options.scale.emplace() : options.columns) =
            static_cast<std::uint32_t>(*value);
    } else {
        options.invert = options.invert || option == Option::invert;
        options.verbose = options.verbose || option == Option::verbose;
    }
    return std::nullopt;
}

// The values of the options given into `command`, the last of each winning.
std::optional<UsageError> take_values(const std::vector<Given>& given, Command& command) {
    const Given* as = nullptr;
    for (const Given& item : given) {
        if (item.row->option == Option::as)
            as = &item;
        else if (auto error = take_value(item, command.options))
            return error;
    }
    command.options.kind = as != nullptr ? parse_kind(as->value) : std::nullopt;
    return kind_problem(command, as);
}

}  // namespace

ParseResult parse_command_line(std::span<const std::string> args,
                               std::span<const Subcommand> table) {
    auto scanned_or_error = scan(args);
    if (auto* error = std::get_if<UsageError>(&scanned_or_error))
        return *error;
    const Scanned& scanned = std::get<Scanned>(scanned_or_error);
    for (const Given& given : scanned.options) {
        if (given.row->option == Option::help)
            return HelpRequest{};
        if (given.row->option == Option::version)
            return VersionRequest{};
    }
    if (scanned.operands.empty())
        return UsageError{"no subcommand given"};
    const auto row = std::find_if(table.begin(), table.end(), [&](const Subcommand& subcommand) {
        return subcommand.name == scanned.operands.front();
    });
    if (row == table.end())
        return UsageError{"unknown subcommand '" + scanned.operands.front() + "'"};
    Command command{&*row, {}, {scanned.operands.begin() + 1, scanned.operands.end()}};
    for (const Given& given : scanned.options)
        if (!row->options.has(given.row->option))
            return UsageError{std::string(row->name) + " takes no option " + long_name(*given.row)};
    const std::size_t count = command.operands.size();
    if (count < row->min_operands || count > row->max_operands)
        return UsageError{"usage: cvinspect " + std::string(row->name) + " " +
                          std::string(row->operands)};
    if (auto error = take_values(scanned.options, command))
        return *error;
    return command;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc() ||
        stop != end)
        return std::nullopt;
    return value;
}

std::string help_text() {
    return R"(usage: cvinspect SUBCOMMAND [OPTIONS] OPERANDS...
Shows and checks the header, pattern and program files of the
Cassette Vision tools, recovers program words from records, and
draws patterns as pictures and reads them back.

  cvinspect show [--as KIND] [--from N] [--count N] FILE...
      a readable view of each FILE on standard output
  cvinspect check [--as KIND] FILE...
      one line for each problem found; nothing for a sound FILE
  cvinspect words RECORDS WORDS
      the program word file of a program record file
  cvinspect render --as raw|packed [--scale N] [--columns N] [--invert]
          [--verbose] PATTERNS PICTURE.png
      a PNG picture of a raw or packed pattern file
  cvinspect import [--scale N] [--invert] [--verbose] PICTURE.png RAW
      the raw pattern file of a PNG picture of patterns
  cvinspect --help | -h
  cvinspect --version

options:
  -a, --as KIND       read every FILE as KIND (below)
  -f, --from N        show from item N on (a record, a dot row or a word; from 0)
  -n, --count N       show at most N items
  -s, --scale N       each dot of a picture as N x N pixels (1 to 64)
  -c, --columns N     columns of 49 rows to a band of a picture (1 to 4096; 32)
  -i, --invert        pictures with light dots on a dark ground
  -v, --verbose       one line on standard error on the picture
  -h, --help          this help on standard output
      --version       the version on standard output

KIND is one of header, raw, packed, words, records.
The two header files are known by their names or their magics; any
other file needs --as. An input of - (FILE, RECORDS, PATTERNS,
PICTURE.png) is standard input, an output of - (WORDS, PICTURE.png, RAW)
standard output. Options may come before or after the operands; -- ends
them.
Exit status: 0 every file sound or the output written; 1 a problem found
or the records refused; 2 a usage error or a file that cannot be read or
written.
)";
}

}  // namespace cvinspect
