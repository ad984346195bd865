// SPDX-License-Identifier: MIT
#include "command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <new>

#include "file_info.hpp"
#include "subcommands.hpp"

#ifndef CVT_VERSION
#error "CVT_VERSION names the project's version"
#endif

namespace cvinspect {

namespace {

// The options, each known by its letter; --version, which has none, by a
// code past every letter.
constexpr int kVersion = 0x100;
constexpr std::array<option, 10> kLongOptions = {{
    {"as", required_argument, nullptr, 'a'},
    {"from", required_argument, nullptr, 'f'},
    {"count", required_argument, nullptr, 'n'},
    {"scale", required_argument, nullptr, 's'},
    {"columns", required_argument, nullptr, 'c'},
    {"invert", no_argument, nullptr, 'i'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
}};
// ':' first: a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = ":a:f:n:s:c:ivh";

const option* option_of(int code) {
    const auto* const found = std::find_if(kLongOptions.begin(), kLongOptions.end() - 1,
                                           [code](const option& o) { return o.val == code; });
    return found != kLongOptions.end() - 1 ? found : nullptr;
}

std::string long_name(int code) {
    return "--" + std::string(option_of(code)->name);
}

struct Given {
    int code;
    std::string value;
};

// The options in the order given and the operands.
struct Scanned {
    std::vector<Given> options;
    std::vector<std::string> operands;
};

[[noreturn]] void usage_error(std::string reason) {
    throw Refusal{"", std::move(reason), kTrouble, true};
}

// What went wrong when getopt_long returned ':' or '?' for `words`.
[[noreturn]] void scan_error(int code, const std::vector<std::string>& words) {
    const option* known = option_of(optopt);
    // A flag given a value ("--invert=yes"); one C library tells it with ':'.
    if (known != nullptr && known->has_arg == no_argument)
        usage_error("option " + long_name(optopt) + " takes no value");
    if (code == ':' && known != nullptr)  // a missing value is the last argument's
        usage_error("option " +
                    (words.back().starts_with("--") ? long_name(optopt)
                                                    : std::string{'-', static_cast<char>(optopt)}) +
                    " needs a value (" + (optopt == 'a' ? "KIND" : "N") + ")");
    if (optopt != 0)
        usage_error("unknown option -" + std::string(1, static_cast<char>(optopt)));
    const std::string& word = words[static_cast<std::size_t>(optind - 1)];
    usage_error("unknown option " + word.substr(0, word.find('=')));
}

Scanned scan(std::span<const std::string> args) {
    // getopt_long permutes the vector it is given; this is our own copy,
    // with a program name whether or not the tool was started with one.
    std::vector<std::string> words{"cvinspect"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Scanned scanned;
    optind = 0;  // a fresh scan, whatever ran before
    opterr = 0;  // the reasons are ours, in one form on every C library
    for (int code = 0; (code = getopt_long(static_cast<int>(words.size()), argv.data(),
                                           kShortOptions, kLongOptions.data(), nullptr)) != -1;) {
        if (code == ':' || code == '?')
            scan_error(code, words);
        scanned.options.push_back({code, optarg != nullptr ? optarg : ""});
    }
    scanned.operands.assign(argv.begin() + optind, argv.end() - 1);
    return scanned;
}

// The value of one option into `options`.
void take_value(const Given& given, Options& options) {
    const auto value = parse_count(given.value);
    const std::uint32_t most = given.code == 's' ? kMaxScale : kMaxColumns;
    switch (given.code) {
    case 'f':
    case 'n':
        if (!value)
            usage_error(long_name(given.code) + " takes a number, not '" + given.value + "'");
        (given.code == 'f' ? options.from : options.count) = *value;
        break;
    case 's':
    case 'c':
        if (!value || *value < 1 || *value > most)
            usage_error(long_name(given.code) + " takes a number from 1 to " +
                        std::to_string(most) + ", not '" + given.value + "'");
        (given.code == 's' ? options.scale.emplace() : options.columns) =
            static_cast<std::uint32_t>(*value);
        break;
    default:
        options.invert = options.invert || given.code == 'i';
        options.verbose = options.verbose || given.code == 'v';
    }
}

// The values of the options given into `command`, the last of each winning,
// and whether --as suits the subcommand: render needs a pattern file's kind,
// the others any kind there is.
void take_values(const std::vector<Given>& given, Command& command) {
    const Given* as = nullptr;
    for (const Given& item : given) {
        if (item.code == 'a')
            as = &item;
        else
            take_value(item, command.options);
    }
    command.options.kind = as != nullptr ? parse_kind(as->value) : std::nullopt;
    const std::optional<Kind> kind = command.options.kind;
    const std::string name(command.subcommand->name);
    const std::string mend = ": give --as raw or --as packed";
    if (command.subcommand->draws_patterns && as == nullptr)
        usage_error(name + " needs the kind of " + command.operands.front() + mend);
    if (command.subcommand->draws_patterns && kind != Kind::raw && kind != Kind::packed)
        usage_error(name + " draws pattern files, not '" + as->value + "'" + mend);
    if (as != nullptr && !kind)
        usage_error("unknown kind '" + as->value + "' for --as: the kinds are " + kind_list());
}

platform::FileInfo identity(std::FILE* stream) {
    return platform::examine_stream(stream).value_or(platform::FileInfo{});
}

platform::FileInfo identity(std::string_view path) {
    return platform::examine_path(std::string(path).c_str()).value_or(platform::FileInfo{});
}

// That the run can go on with its standard streams and files, or the
// refusal: one it needs was closed at the start, or two of them are one file (its output
// would feed its input, or its input be emptied), whatever kind of file that
// is. Looked at before anything is opened, so that a FIFO named twice is
// refused at once.
void check_streams(const Command& command, const Console& console) {
    const bool answers = command.subcommand == nullptr || command.subcommand->flow == Flow::answer;
    bool in = false;
    bool out = answers;
    std::vector<std::string_view> files;
    for (std::size_t i = 0; i < command.operands.size(); ++i) {
        if (command.operands[i] != kStandardStream)
            files.push_back(command.operands[i]);
        else
            (answers || i == 0 ? in : out) = true;
    }
    if (in && console.in == nullptr)
        refuse("standard input", system_reason(EBADF, "closed"));
    if (out && console.out == nullptr)
        refuse(kStandardOutputName, system_reason(EBADF, "closed"));
    const platform::FileInfo stdin_file = in ? identity(console.in) : platform::FileInfo{};
    const platform::FileInfo stdout_file = out ? identity(console.out) : platform::FileInfo{};
    if (platform::same_file(stdin_file, stdout_file))
        refuse(kStandardStream, "is also standard output");
    for (const std::string_view file : files) {
        const platform::FileInfo found = identity(file);
        if (platform::same_file(found, stdout_file))
            refuse(file, "is also standard output");
        if (platform::same_file(found, stdin_file))
            refuse(file, "is also standard input");
    }
    if (!answers && files.size() == 2 &&
        platform::same_file(identity(files[0]), identity(files[1])))
        refuse(files[1], std::string(kOwnFile));
}

// One row for each subcommand, in the order of the help.
constexpr auto kSubcommands = std::to_array<Subcommand>({
    {"show", "FILE...", "afn", false, Flow::answer, 1, kAnyNumber, "go on", run_show},
    {"check", "FILE...", "a", false, Flow::answer, 1, kAnyNumber, "go on", run_check},
    {"words", "RECORDS WORDS", "", false, Flow::convert, 2, 2, "read its records", run_words},
    {"render", "PATTERNS PICTURE.png", "asciv", true, Flow::convert, 2, 2, "draw its picture",
     run_render},
    {"import", "PICTURE.png RAW", "siv", false, Flow::convert, 2, 2, "read its patterns",
     run_import},
});

// Runs the command once its streams and files are known fit for it.
int run_command(const Command& command, const Console& console) {
    check_streams(command, console);
    if (command.request != Request::run) {
        const std::string text = command.request == Request::help
                                     ? help_text()
                                     : std::string("cvinspect ") + CVT_VERSION + "\n";
        std::fwrite(text.data(), 1, text.size(), console.out);
        flush_standard_output(console);
        return kSound;
    }
    return command.subcommand->run(command, console);
}

}  // namespace

std::span<const Subcommand> subcommands() {
    return kSubcommands;
}

Command parse_command_line(std::span<const std::string> args, std::span<const Subcommand> table) {
    const Scanned scanned = scan(args);
    for (const Given& given : scanned.options)
        if (given.code == 'h' || given.code == kVersion)
            return {given.code == 'h' ? Request::help : Request::version, nullptr, {}, {}};
    if (scanned.operands.empty())
        usage_error("no subcommand given");
    const auto row = std::find_if(table.begin(), table.end(), [&](const Subcommand& subcommand) {
        return subcommand.name == scanned.operands.front();
    });
    if (row == table.end())
        usage_error("unknown subcommand '" + scanned.operands.front() + "'");
    Command command{
        Request::run, &*row, {}, {scanned.operands.begin() + 1, scanned.operands.end()}};
    for (const Given& given : scanned.options)
        if (row->options.find(static_cast<char>(given.code)) == std::string_view::npos)
            usage_error(std::string(row->name) + " takes no option " + long_name(given.code));
    const std::size_t count = command.operands.size();
    if (count < row->min_operands || count > row->max_operands)
        usage_error("usage: cvinspect " + std::string(row->name) + " " +
                    std::string(row->operands));
    take_values(scanned.options, command);
    return command;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end ? std::optional(value) : std::nullopt;
}

int run_tool(std::span<const std::string> args, const Console& console) {
    // What memory running short is told about: the subcommand's input, or
    // the subcommand.
    const Subcommand* subcommand = nullptr;
    std::string concerned = "cvinspect";
    try {
        const Command command = parse_command_line(args, subcommands());
        subcommand = command.subcommand;
        if (subcommand != nullptr)
            concerned = subcommand->flow == Flow::convert ? command.operands[0]
                                                          : std::string(subcommand->name);
        return run_command(command, console);
    } catch (const Refusal& refusal) {
        tell(console, refusal);
        return refusal.status;
    } catch (const std::bad_alloc&) {
        tell_no_memory(console, concerned, subcommand != nullptr ? subcommand->task : "go on");
        return kTrouble;
    }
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
