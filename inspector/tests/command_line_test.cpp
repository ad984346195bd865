// SPDX-License-Identifier: MIT
// cvinspect's command line against the tool's own table of subcommands:
// options anywhere, both forms, clusters, "--", the values checked, and
// every way a line can be wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "subcommands.hpp"

namespace {

using cvinspect::Command;
using cvinspect::Kind;
using cvinspect::Request;

// The command a line gives, or the reason of its usage error.
using Parsed = std::variant<Command, std::string>;
// Turns both outcomes into one value, so a test can ask which alternative it holds instead of
// catching exceptions itself. A refused line is also checked here for being a usage error with
// status 2, which is why the tests below compare only the reason. Any other exception type passes
// through and fails the running test.
Parsed parse(const std::vector<std::string>& args) {
    try {
        return cvinspect::parse_command_line(args, cvinspect::subcommands());
    } catch (const cvinspect::Refusal& refusal) {
        // EXPECT_ and not ASSERT_: an ASSERT_ macro returns without a value, which does not
        // compile in a function that returns Parsed. The reason is therefore still returned after
        // a failure here.
        EXPECT_TRUE(refusal.usage);
        EXPECT_EQ(refusal.status, 2);
        return refusal.reason;
    }
}

// A command line that parses, and what it must give.
struct Accepted {
    // The arguments without the program's name, so a subcommand given first is element 0.
    std::vector<std::string> args;
    std::string subcommand;
    // What is left in its given order once the options and their values are taken out: "show a.bin
    // --as raw b.bin" leaves a.bin, b.bin.
    std::vector<std::string> operands;
    // std::nullopt says that the line gave no kind at all, which is different from any kind it
    // could name.
    std::optional<Kind> kind;  // --as
};

TEST(CommandLine, AcceptedLines) {
    // The value of --as may be the next argument, follow "=", or be joined to the short name: in
    // "-arecords" everything after the a is the value. A lone "-" is an operand, not an option.
    // "--" itself is dropped and ends the options, so in "check -- --as -a" both later arguments
    // are operands and the kind stays unset.
    const Accepted cases[] = {
        {{"show", "a.bin", "--as", "raw", "b.bin"}, "show", {"a.bin", "b.bin"}, Kind::raw},
        {{"--as", "raw", "show", "a.bin"}, "show", {"a.bin"}, Kind::raw},
        {{"show", "--as=packed", "a.bin"}, "show", {"a.bin"}, Kind::packed},
        {{"show", "-a", "words", "a.bin"}, "show", {"a.bin"}, Kind::words},
        {{"show", "-arecords", "a.bin"}, "show", {"a.bin"}, Kind::records},
        {{"check", "-a", "raw", "--as", "packed", "x"}, "check", {"x"}, Kind::packed},  // last wins
        {{"check", "-"}, "check", {"-"}, std::nullopt},
        {{"check", "--", "--as", "-a"}, "check", {"--as", "-a"}, std::nullopt},
        {{"show", "--as", "header", "-"}, "show", {"-"}, Kind::header},
        {{"words", "r", "w"}, "words", {"r", "w"}, std::nullopt},
        {{"words", "-", "-"}, "words", {"-", "-"}, std::nullopt},
    };
    for (const Accepted& c : cases) {
        // All cases share the assertions below, so the trace is what tells which line failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = parse(c.args);
        // Must come before std::get, which would throw on a refused line. A failure here leaves
        // the whole test, so the cases after it are not run.
        ASSERT_TRUE(std::holds_alternative<Command>(result));
        const auto& command = std::get<Command>(result);
        EXPECT_EQ(command.subcommand->name, c.subcommand);
        EXPECT_EQ(command.operands, c.operands);
        EXPECT_EQ(command.options.kind, c.kind);
    }
}

TEST(CommandLine, ValuesAreTyped) {
    // Mixes a short name with a separate value, a long name with "=" and a short name for the
    // kind. The two numbers must arrive as integers, not as text.
    const auto show = parse({"show", "-f", "10", "--count=3", "-a", "raw", "x"});
    ASSERT_TRUE(std::holds_alternative<Command>(show));
    EXPECT_EQ(std::get<Command>(show).options.from, 10u);
    EXPECT_EQ(std::get<Command>(show).options.count, 3u);

    // The least values, a cluster of two flags, and the defaults.
    const auto render = parse({"render", "-ivs1", "--columns", "1", "--as", "packed", "p", "x"});
    // In "-ivs1" the letters are read from the left: i and v take no value, s does, so the rest of
    // the cluster, "1", is its value. An option with a value can therefore only be the last one in
    // a cluster.
    ASSERT_TRUE(std::holds_alternative<Command>(render));
    // A reference into render, which has a name and lives to the end of the test; binding it to
    // the result of a parse call directly would leave it dangling.
    const cvinspect::Options& options = std::get<Command>(render).options;
    EXPECT_TRUE(options.invert);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.scale, 1u);
    EXPECT_EQ(options.columns, 1u);
    // A flag after --verbose keeps it, and the other way round.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "-vi", "x.png", "r"},
          {"import", "--verbose", "--invert", "x.png", "r"},
          {"import", "-i", "-v", "x.png", "r"}}) {
        const auto both = parse(args);
        ASSERT_TRUE(std::holds_alternative<Command>(both));
        // This loop sets no trace, so the arguments are added to the failure message by hand.
        EXPECT_TRUE(std::get<Command>(both).options.verbose) << testing::PrintToString(args);
        EXPECT_TRUE(std::get<Command>(both).options.invert) << testing::PrintToString(args);
    }
    const auto plain = parse({"import", "x.png", "r"});
    ASSERT_TRUE(std::holds_alternative<Command>(plain));
    EXPECT_FALSE(std::get<Command>(plain).options.invert);
    // An absent scale stays unset, while absent columns are filled in with 32. Code that uses the
    // scale must handle the case where none was given.
    EXPECT_EQ(std::get<Command>(plain).options.scale, std::nullopt);
    EXPECT_EQ(std::get<Command>(plain).options.columns, 32u);
    // Both upper limits are themselves allowed: 64 and 4096 pass here, 65 and 4097 are turned away
    // in RefusedLines.
    const auto most = parse({"render", "-s", "64", "-c4096", "-a", "raw", "p", "x"});
    ASSERT_TRUE(std::holds_alternative<Command>(most));
    EXPECT_EQ(std::get<Command>(most).options.scale, 64u);
    EXPECT_EQ(std::get<Command>(most).options.columns, 4096u);
}

// Help is given even where the rest of the line would be refused: "nonsense" is no subcommand, and
// check does not take -i, yet "-ih" still gives help because of its h.
TEST(CommandLine, HelpAndVersionWinOverTheRest) {
    // The first list spells out its type because the loop deduces the element type from it; the
    // bare lists after it convert to that type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"-h"},
                                                 {"show", "x", "--help"},
                                                 {"nonsense", "-h"},
                                                 {"check", "-ih"}})
        EXPECT_EQ(std::get<Command>(parse(args)).request, Request::help)
            << testing::PrintToString(args);
    // Here and in the loop above, std::get is used without a check first: a refused line makes it
    // throw, and the test fails by that exception.
    EXPECT_EQ(std::get<Command>(parse({"--version"})).request, Request::version);
    // After "--" they are operands like any other.
    EXPECT_EQ(std::get<Command>(parse({"check", "--", "--help"})).request, Request::run);
}

// The reasons are compared whole, so a change of wording in the parser must be made here too. They
// are the bare text: in a real run it stands between "cvinspect: " and a pointer to --help.
TEST(CommandLine, RefusedLines) {
    struct Refused {
        std::vector<std::string> args;
        std::string reason;
    };
    // The cases also fix which fault is told. Faults in an option come before a missing kind:
    // "render -vz x y" has no --as, but -z is reported. An argument after an option that needs a
    // value is taken as that value even with a dash, so "-n -1" is a bad number and not an unknown
    // option. A missing value is told under the name as typed (-a), a bad value or an option the
    // subcommand does not take under the long name (-c becomes --columns). For render, even an
    // unknown kind gets the answer about pattern files.
    const Refused cases[] = {
        {{}, "no subcommand given"},
        {{"--as", "raw"}, "no subcommand given"},
        {{"view", "x"}, "unknown subcommand 'view'"},
        {{"show"}, "usage: cvinspect show FILE..."},
        {{"check"}, "usage: cvinspect check FILE..."},
        {{"render", "-a", "raw", "p"}, "usage: cvinspect render PATTERNS PICTURE.png"},
        {{"import", "x.png"}, "usage: cvinspect import PICTURE.png RAW"},
        {{"words", "r"}, "usage: cvinspect words RECORDS WORDS"},
        {{"words", "r", "w", "x"}, "usage: cvinspect words RECORDS WORDS"},
        {{"render", "--as", "raw", "p"}, "usage: cvinspect render PATTERNS PICTURE.png"},
        {{"render", "--as", "raw", "p", "x", "y"}, "usage: cvinspect render PATTERNS PICTURE.png"},
        {{"import", "x", "r", "y"}, "usage: cvinspect import PICTURE.png RAW"},
        {{"show", "--kind", "x"}, "unknown option --kind"},
        {{"show", "--kind=raw", "x"}, "unknown option --kind"},
        {{"show", "-x", "x"}, "unknown option -x"},
        {{"render", "-vz", "x", "y"}, "unknown option -z"},
        {{"show", "-ax", "x"},
         "unknown kind 'x' for --as: the kinds are header, raw, packed, "
         "words, records"},
        {{"show", "x", "--as"}, "option --as needs a value (KIND)"},
        {{"show", "x", "-a"}, "option -a needs a value (KIND)"},
        {{"render", "x", "y", "-ia"}, "option -a needs a value (KIND)"},
        {{"show", "--help=yes"}, "option --help takes no value"},
        {{"import", "--invert=no", "x", "r"}, "option --invert takes no value"},
        {{"check", "--from", "3", "x"}, "check takes no option --from"},
        {{"words", "--as", "records", "r", "w"}, "words takes no option --as"},
        {{"import", "-c", "2", "x", "r"}, "import takes no option --columns"},
        {{"show", "--from", "1x", "f"}, "--from takes a number, not '1x'"},
        {{"show", "-n", "-1", "f"}, "--count takes a number, not '-1'"},
        {{"import", "--scale", "0", "x", "r"}, "--scale takes a number from 1 to 64, not '0'"},
        {{"import", "-s65", "x", "r"}, "--scale takes a number from 1 to 64, not '65'"},
        {{"render", "-a", "raw", "-c", "4097", "p", "x"},
         "--columns takes a number from 1 to 4096, not '4097'"},
        {{"render", "p", "x"}, "render needs the kind of p: give --as raw or --as packed"},
        {{"render", "-a", "words", "p", "x"},
         "render draws pattern files, not 'words': give --as raw or --as packed"},
        {{"render", "-a", "nonsense", "p", "x"},
         "render draws pattern files, not 'nonsense': give --as raw or --as packed"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = parse(c.args);
        // A line that is wrongly accepted stops the test here, before std::get would throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), c.reason);
    }
}

TEST(CommandLine, Counts) {
    EXPECT_EQ(cvinspect::parse_count("0"), 0u);
    // The largest 64-bit value, 2^64 - 1, is still a count. One more, the last of the bad values
    // below, must be refused and not wrap round to 0.
    EXPECT_EQ(cvinspect::parse_count("18446744073709551615"), UINT64_MAX);
    // Only plain decimal digits count. The C library's strtoull would take a sign or a leading
    // space and stop quietly at the x of "1x", so a parser built on it would need checks of its
    // own to pass here.
    for (const char* bad : {"", "-1", "+1", "1x", "0x10", " 1", "18446744073709551616"})
        EXPECT_EQ(cvinspect::parse_count(bad), std::nullopt) << bad;
}

// The whole help: every synopsis with its options in the table's order, the
// short names, the value names in their column, the closing paragraph.
TEST(CommandLine, HelpWhole) {
    // Any change to an option, a synopsis or a limit shows up here and must be repeated in this
    // text. The limits 1 to 64 and 1 to 4096 and the default 32 are the ones that ValuesAreTyped
    // and RefusedLines hold the parser to. render shows --as without brackets because it is
    // refused without one, and --version has no short name, so spaces keep its column.
    EXPECT_EQ(cvinspect::help_text(),
              "usage: cvinspect SUBCOMMAND [OPTIONS] OPERANDS...\n"
              "Shows and checks the header, pattern and program files of the\n"
              "Cassette Vision tools, recovers program words from records, and\n"
              "draws patterns as pictures and reads them back.\n"
              "\n"
              "  cvinspect show [--as KIND] [--from N] [--count N] FILE...\n"
              "      a readable view of each FILE on standard output\n"
              "  cvinspect check [--as KIND] FILE...\n"
              "      one line for each problem found; nothing for a sound FILE\n"
              "  cvinspect words RECORDS WORDS\n"
              "      the program word file of a program record file\n"
              "  cvinspect render --as raw|packed [--scale N] [--columns N] [--invert]\n"
              "          [--verbose] PATTERNS PICTURE.png\n"
              "      a PNG picture of a raw or packed pattern file\n"
              "  cvinspect import [--scale N] [--invert] [--verbose] PICTURE.png RAW\n"
              "      the raw pattern file of a PNG picture of patterns\n"
              "  cvinspect --help | -h\n"
              "  cvinspect --version\n"
              "\n"
              "options:\n"
              "  -a, --as KIND       read every FILE as KIND (below)\n"
              "  -f, --from N        show from item N on (a record, a dot row or a word; from 0)\n"
              "  -n, --count N       show at most N items\n"
              "  -s, --scale N       each dot of a picture as N x N pixels (1 to 64)\n"
              "  -c, --columns N     columns of 49 rows to a band of a picture (1 to 4096; 32)\n"
              "  -i, --invert        pictures with light dots on a dark ground\n"
              "  -v, --verbose       one line on standard error on the picture\n"
              "  -h, --help          this help on standard output\n"
              "      --version       the version on standard output\n"
              "\n"
              "KIND is one of header, raw, packed, words, records.\n"
              "The two header files are known by their names or their magics; any\n"
              "other file needs --as. An input of - (FILE, RECORDS, PATTERNS,\n"
              "PICTURE.png) is standard input, an output of - (WORDS, PICTURE.png, RAW)\n"
              "standard output. Options may come before or after the operands; -- ends\n"
              "them.\n"
              "Exit status: 0 every file sound or the output written; 1 a problem found\n"
              "or the records refused; 2 a usage error or a file that cannot be read or\n"
              "written.\n");
}

}  // namespace
