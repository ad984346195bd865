// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace cvinspect {

namespace {

// One row feeds getopt_long's tables, the error messages and the help, so an option is added in
// one place. An empty value makes it a flag in all three.
struct OptionRow {
    Option option;
    const char* long_name;   // --as
    char short_name;         // -a, or 0
    std::string_view value;  // the value's name in the help, empty for a flag
    std::string help;        // one line
};

// Every option of every subcommand, once, in the order of the help.
const std::array<OptionRow, 9>& option_rows() {
    // Built on the first call, since two of the help lines are put together at run time. The array
    // lives until the program ends, which lets Given keep pointers to its rows.
    static const std::array<OptionRow, 9> rows = {{
        {Option::as, "as", 'a', "KIND", "read every FILE as KIND (below)"},
        {Option::from, "from", 'f', "N",
         "show from item N on (a record, a dot row or a word; from 0)"},
        {Option::count, "count", 'n', "N", "show at most N items"},
        {Option::scale, "scale", 's', "N",
         "each dot of a picture as N x N pixels (1 to " + std::to_string(kMaxScale) + ")"},
        {Option::columns, "columns", 'c', "N",
         "columns of 49 rows to a band of a picture (1 to " + std::to_string(kMaxColumns) + "; " +
             std::to_string(kDefaultColumns) + ")"},
        {Option::invert, "invert", 'i', "", "pictures with light dots on a dark ground"},
        {Option::verbose, "verbose", 'v', "", "one line on standard error on the picture"},
        {Option::help, "help", 'h', "", "this help on standard output"},
        {Option::version, "version", '\0', "", "the version on standard output"},
    }};
    return rows;
}

// getopt_long's code for an option: its letter, or a number past every
// letter for one without.
constexpr int kNoLetter = 0x100;
// Letters lie below 0x100, so the two kinds of code cannot meet, nor can a code be taken for ':',
// '?' or -1.
int code_of(const OptionRow& row) {
    return row.short_name != '\0' ? row.short_name : kNoLetter + static_cast<int>(row.option);
}

// Also serves for optopt, which is 0 after an unknown long name and an unlisted letter after an
// unknown short one; both give null.
const OptionRow* row_of_code(int code) {
    for (const OptionRow& row : option_rows())
        if (code != 0 && code_of(row) == code)
            return &row;
    return nullptr;
}

// The short form needs a row with a letter; a caller must make sure of that.
std::string dashed(const OptionRow& row, bool long_form) {
    return long_form ? "--" + std::string(row.long_name) : std::string{'-', row.short_name};
}

// The value is a copy of the argument's text and is empty for a flag.
struct Given {
    const OptionRow* row;
    std::string value;
};

// The options in the order given and the operands, or why not.
struct Scanned {
    std::vector<Given> options;
    std::vector<std::string> operands;
};

// What went wrong when getopt_long returned ':' or '?' for the argument
// vector `words`.
UsageError scan_error(int code, const std::vector<std::string>& words) {
    // optopt holds the letter of a short option, the code of a known long option that was misused,
    // or 0 for a long name not known. The checks below tell these apart, and the one for flags
    // must come first because ':' may also stand for a flag with a value.
    const OptionRow* row = row_of_code(optopt);
    // A flag given a value ("--invert=yes"); one C library tells it with ':'.
    if (row != nullptr && row->value.empty())
        return {"option --" + std::string(row->long_name) + " takes no value"};
    if (code == ':' && row != nullptr) {
        // A missing value can only be the last argument's.
        const bool long_form = words.back().rfind("--", 0) == 0;
        // With "-n" as the last argument this reads "option -n needs a value (N)"; with "--count"
        // it names the long form.
        return {"option " + dashed(*row, long_form) + " needs a value (" + std::string(row->value) +
                ")"};
    }
    // Only the one letter is named, even when it stood in a group such as "-vx".
    if (optopt != 0)
        return {"unknown option -" + std::string(1, static_cast<char>(optopt))};
    const std::string& word = words[static_cast<std::size_t>(optind - 1)];
    // A value is cut off, so "--colour=3" is reported as "--colour"; without '=' the whole word
    // stays. An abbreviation that fits two options, such as "--co" for count and columns, also
    // ends here.
    return {"unknown option " + word.substr(0, word.find('='))};
}

std::variant<Scanned, UsageError> scan(std::span<const std::string> args) {
    // The leading colon makes a missing value come back as ':' instead of '?', which scan_error
    // relies on.
    std::string short_options = ":";
    std::vector<option> long_options;
    long_options.reserve(option_rows().size() + 1);
    for (const OptionRow& row : option_rows()) {
        const int has_value = row.value.empty() ? no_argument : required_argument;
        // The null flag pointer makes getopt_long return the code itself instead of storing it.
        long_options.push_back({row.long_name, has_value, nullptr, code_of(row)});
        // A colon after a letter says that it takes a value; the rows give ":a:f:n:s:c:ivh". The
        // version has no letter and is left out.
        if (row.short_name != '\0')
            short_options += std::string(1, row.short_name) + (row.value.empty() ? "" : ":");
    }
    // getopt_long finds the end of the table by this row of zeros.
    long_options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long permutes the vector it is given; this is our own copy,
    // with a program name whether or not the tool was started with one.
    std::vector<std::string> words{"cvinspect"};
    words.insert(words.end(), args.begin(), args.end());
    // These point into words, which must not grow or change from here on.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Scanned scanned;
    optind = 0;  // a fresh scan, whatever ran before
    // Problems are returned as a UsageError for the caller to show, so getopt_long must not print
    // its own.
    opterr = 0;
    for (;;) {
        const int code =
            getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
        if (code == -1)
            break;
        // The first bad option ends the scan, so it wins over a --help before or after it.
        if (code == ':' || code == '?')
            return scan_error(code, words);
        // The row is never null here: every code other than the error ones comes from the tables
        // built above. optarg is null for a flag.
        scanned.options.push_back({row_of_code(code), optarg != nullptr ? optarg : ""});
    }
    // By now getopt_long has moved the operands behind the options in argv, so they are read from
    // there and not from words. "A -n 3 B" has become "-n 3 A B" after the program name, with
    // optind at 3.
    for (int at = optind; at < argc; ++at)
        scanned.operands.emplace_back(argv[static_cast<std::size_t>(at)]);
    return scanned;
}

// A whole number within [1, most], or why not.
std::variant<std::uint32_t, UsageError> bounded(const Given& given, std::uint32_t most) {
    const auto value = parse_count(given.value);
    // An unreadable text, a zero and a number above the limit share one message. A value that
    // passes is at most `most`, so the cast below loses nothing.
    if (!value || *value < 1 || *value > most)
        return UsageError{"--" + std::string(given.row->long_name) + " takes a number from 1 to " +
                          std::to_string(most) + ", not '" + given.value + "'"};
    return static_cast<std::uint32_t>(*value);
}

// `as` is the last --as given, or null without one. The command's operands must be in place and
// their number checked, since the first is named in a message.
std::optional<UsageError> kind_problem(const Command& command, const Given* as) {
    const Subcommand& row = *command.subcommand;
    // Empty both without --as and with an unknown word, so the cases below look at `as` as well.
    const std::optional<Kind> kind = as != nullptr ? parse_kind(as->value) : std::nullopt;
    if (row.kind_use == KindUse::patterns_required) {
        const std::string mend = ": give --as raw or --as packed";
        if (as == nullptr)
            return UsageError{std::string(row.name) + " needs the kind of " +
                              command.operands.front() + mend};
        // An empty kind equals neither, so an unknown word is refused here too, with the advice
        // that fits this subcommand.
        if (kind != Kind::raw && kind != Kind::packed)
            return UsageError{std::string(row.name) + " draws pattern files, not '" + as->value +
                              "'" + mend};
    } else if (as != nullptr && !kind) {
        // Reached when the subcommand does not demand a pattern kind: --as may be missing there,
        // but a word given must be known.
        return UsageError{"unknown kind '" + as->value + "' for --as: the kinds are " +
                          kind_list()};
    }
    return std::nullopt;
}

// The values of the options given into `command`, the last of each winning.
std::optional<UsageError> take_values(const std::vector<Given>& given, Command& command) {
    Options& options = command.options;
    const Given* as = nullptr;
    for (const Given& item : given) {
        switch (item.row->option) {
        // Only remembered here and judged after the loop, so a later --as replaces even an unknown
        // kind. The numbers below are checked one by one, and a bad one is an error even if a good
        // one follows.
        case Option::as:
            as = &item;
            break;
        // Zero is accepted for both, and the only upper limit is that of 64 bits.
        case Option::from:
        case Option::count: {
            const auto value = parse_count(item.value);
            if (!value)
                return UsageError{"--" + std::string(item.row->long_name) +
                                  " takes a number, not '" + item.value + "'"};
            (item.row->option == Option::from ? options.from : options.count) = *value;
            break;
        }
        case Option::scale:
        case Option::columns: {
            const bool scale = item.row->option == Option::scale;
            const auto value = bounded(item, scale ? kMaxScale : kMaxColumns);
            // After this check the variant holds the number. The emplace() below runs only for
            // --scale, so options.scale is not filled in when that option was not given.
            if (const auto* error = std::get_if<UsageError>(&value))
                return *error;
            (scale ? options.scale.emplace() : options.columns) = std::get<std::uint32_t>(value);
            break;
        }
        case Option::invert:
            options.invert = true;
            break;
        case Option::verbose:
            options.verbose = true;
            break;
        // parse_command_line has answered these before it comes here; the cases keep the switch
        // complete.
        case Option::help:
        case Option::version:
            break;
        }
    }
    if (auto problem = kind_problem(command, as))
        return problem;
    // The text was found good by kind_problem, so this parse gives a kind.
    if (as != nullptr)
        options.kind = parse_kind(as->value);
    return std::nullopt;
}

}  // namespace

ParseResult parse_command_line(std::span<const std::string> args,
                               std::span<const Subcommand> table) {
    auto scanned_or_error = scan(args);
    if (auto* error = std::get_if<UsageError>(&scanned_or_error))
        return *error;
    const Scanned& scanned = std::get<Scanned>(scanned_or_error);
    // Comes before any look at the operands, so help and version work without a subcommand or with
    // a wrong one. If both are given, the first one wins.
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
    Command command;
    // Points into the caller's table, which must outlive the command returned.
    command.subcommand = &*row;
    // Checked ahead of the values, so an option that does not belong is named as such even if its
    // value is bad too.
    for (const Given& given : scanned.options)
        if (!row->options.has(given.row->option))
            return UsageError{std::string(row->name) + " takes no option --" +
                              given.row->long_name};
    // The first operand is the subcommand's own name and does not count.
    command.operands.assign(scanned.operands.begin() + 1, scanned.operands.end());
    const std::size_t count = command.operands.size();
    // Both limits are inclusive. This must precede take_values, whose check of the kind reads the
    // first operand.
    if (count < row->min_operands || count > row->max_operands)
        return UsageError{"usage: cvinspect " + std::string(row->name) + " " +
                          std::string(row->operands)};
    if (auto error = take_values(scanned.options, command))
        return *error;
    return command;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    // Digits only: signs, blanks and "0x" are refused, as is the empty text, for which all_of
    // alone would be true. Leading zeros are harmless, "007" being 7.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits alone, what can still fail is the range: 18446744073709551615 passes, and one
    // more gives no value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

namespace {

// The help's lines are at most this wide; a synopsis that is wider goes on
// in a line of its own, indented further.
constexpr std::size_t kHelpWidth = 80;
constexpr std::string_view kSynopsisIndent = "  ";
constexpr std::string_view kContinuationIndent = "          ";
constexpr std::string_view kSummaryIndent = "      ";
// The options' names stand in a column this wide, their help after it.
constexpr std::size_t kNameColumn = 20;

// One subcommand's synopsis: "cvinspect render --as raw|packed [--scale N] ...".
std::string synopsis(const Subcommand& row) {
    // A word here is a piece that is never split over two lines, such as "[--scale N]".
    std::vector<std::string> words{"cvinspect", std::string(row.name)};
    for (const OptionRow& option : option_rows()) {
        if (!row.options.has(option.option))
            continue;
        // Built by appending: one compiler warns falsely of overlapping
        // copies in "[" + word.
        std::string word = "--";
        word += option.long_name;
        // Where a pattern kind is required, --as stands without brackets and names the two kinds
        // that kind_problem lets through.
        if (option.option == Option::as && row.kind_use == KindUse::patterns_required) {
            word += ' ';
            word += kind_name(Kind::raw).name;
            word += '|';
            word += kind_name(Kind::packed).name;
            words.push_back(word);
            continue;
        }
        if (!option.value.empty()) {
            word += ' ';
            word += option.value;
        }
        words.push_back(std::string(1, '[').append(word).append(1, ']'));
    }
    words.emplace_back(row.operands);
    std::string text(kSynopsisIndent);
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The 1 is the space before the word, so a line may fill all 80 columns: after 70, a word
        // of 9 stays and one of 10 moves down. A word too wide for any line still gets one to
        // itself.
        if (i > 0 && text.size() - line_start + 1 + words[i].size() > kHelpWidth) {
            text += '\n';
            // Taken before the indent is added, so that the indent counts towards the new line's
            // width.
            line_start = text.size();
            text += kContinuationIndent;
        } else if (i > 0) {
            text += ' ';
        }
        text += words[i];
    }
    return text + "\n";
}

}  // namespace

std::string help_text(std::span<const Subcommand> table) {
    std::string text = "usage: cvinspect SUBCOMMAND [OPTIONS] OPERANDS...\n"
                       "Shows and checks the header, pattern and program files of the\n"
                       "Cassette Vision tools, recovers program words from records, and\n"
                       "draws patterns as pictures and reads them back.\n\n";
    for (const Subcommand& row : table)
        text.append(synopsis(row)).append(kSummaryIndent).append(row.summary).append(1, '\n');
    text += "  cvinspect --help | -h\n  cvinspect --version\n\noptions:\n";
    for (const OptionRow& option : option_rows()) {
        // Four spaces stand in for "-x, ", which keeps the long names in line when an option has
        // no letter.
        std::string names = "    ";
        if (option.short_name != '\0')
            names = dashed(option, false) + ", ";
        names += "--";
        names += option.long_name;
        if (!option.value.empty()) {
            names += ' ';
            names += option.value;
        }
        // Pads to the column but leaves at least two spaces, so a long name pushes its help to the
        // right and is never cut. "-c, --columns N" has 15 characters and is filled up to 20.
        names.resize(std::max(names.size() + 2, kNameColumn), ' ');
        text.append("  ").append(names).append(option.help).append(1, '\n');
    }
    text += "\nKIND is one of " + kind_list() + ".\n";
    text += "The two header files are known by their names or their magics; any\n"
            "other file needs --as. An input of - (FILE, RECORDS, PATTERNS,\n"
            "PICTURE.png) is standard input, an output of - (WORDS, PICTURE.png, RAW)\n"
            "standard output. Options may come before or after the operands; -- ends\n"
            "them.\n"
            "Exit status: 0 every file sound or the output written; 1 a problem found\n"
            "or the records refused; 2 a usage error or a file that cannot be read or\n"
            "written.\n";
    return text;
}

}  // namespace cvinspect
