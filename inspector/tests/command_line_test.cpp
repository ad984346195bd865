// SPDX-License-Identifier: MIT
// cvinspect's command line against the tool's own table of subcommands:
// options anywhere, both forms, "--", and every way a line can be wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "subcommands.hpp"

namespace {

using cvinspect::Command;
using cvinspect::UsageError;

cvinspect::ParseResult parse(const std::vector<std::string>& args) {
    return cvinspect::parse_command_line(args, cvinspect::subcommands());
}

// A command line that parses, and what it must give.
struct Accepted {
    std::vector<std::string> args;
    std::string subcommand;
    std::vector<std::string> operands;
    std::optional<std::string> kind;  // the value of --as
};

TEST(CommandLine, AcceptedLines) {
    const Accepted cases[] = {
        {{"show", "a.bin", "--as", "raw", "b.bin"}, "show", {"a.bin", "b.bin"}, "raw"},
        {{"--as", "raw", "show", "a.bin"}, "show", {"a.bin"}, "raw"},
        {{"show", "--as=packed", "a.bin"}, "show", {"a.bin"}, "packed"},
        {{"show", "-a", "words", "a.bin"}, "show", {"a.bin"}, "words"},
        {{"show", "-arecords", "a.bin"}, "show", {"a.bin"}, "records"},
        {{"check", "-a", "raw", "--as", "packed", "x"}, "check", {"x"}, "packed"},  // last wins
        {{"check", "-"}, "check", {"-"}, std::nullopt},
        {{"check", "--", "--as", "-a"}, "check", {"--as", "-a"}, std::nullopt},
        {{"show", "--as", "-", "-"}, "show", {"-"}, "-"},  // a value may look like an operand
        {{"words", "r", "w"}, "words", {"r", "w"}, std::nullopt},
        {{"words", "-", "-"}, "words", {"-", "-"}, std::nullopt},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<Command>(result));
        const auto& command = std::get<Command>(result);
        EXPECT_EQ(command.subcommand->name, c.subcommand);
        EXPECT_EQ(command.operands, c.operands);
        EXPECT_EQ(command.options.value("as"), c.kind);
    }
}

TEST(CommandLine, ShowTakesAPartOfTheFile) {
    const auto result = parse({"show", "-f", "10", "--count=3", "-a", "raw", "x"});
    ASSERT_TRUE(std::holds_alternative<Command>(result));
    const auto& options = std::get<Command>(result).options;
    EXPECT_EQ(options.value("from"), "10");
    EXPECT_EQ(options.value("count"), "3");
}

TEST(CommandLine, HelpAndVersionWinOverTheRest) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"show", "x", "--help"}, {"nonsense", "-h"}})
        EXPECT_TRUE(std::holds_alternative<cvinspect::HelpRequest>(parse(args)))
            << testing::PrintToString(args);
    EXPECT_TRUE(std::holds_alternative<cvinspect::VersionRequest>(parse({"--version"})));
    // After "--" they are operands like any other.
    EXPECT_TRUE(std::holds_alternative<Command>(parse({"check", "--", "--help"})));
}

TEST(CommandLine, RefusedLines) {
    struct Refused {
        std::vector<std::string> args;
        std::string reason;
    };
    const Refused cases[] = {
        {{}, "no subcommand given"},
        {{"--as", "raw"}, "no subcommand given"},
        {{"view", "x"}, "unknown subcommand 'view'"},
        {{"show"}, "usage: cvinspect show FILE..."},
        {{"words", "r"}, "usage: cvinspect words RECORDS WORDS"},
        {{"words", "r", "w", "x"}, "usage: cvinspect words RECORDS WORDS"},
        {{"show", "--kind", "x"}, "unknown option --kind"},
        {{"show", "-x", "x"}, "unknown option -x"},
        {{"show", "x", "--as"}, "option --as needs a value (KIND)"},
        {{"show", "x", "-a"}, "option -a needs a value (KIND)"},
        {{"show", "--help=yes"}, "option --help takes no value"},
        {{"check", "--from", "3", "x"}, "check takes no option --from"},
        {{"words", "--as", "records", "r", "w"}, "words takes no option --as"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        EXPECT_EQ(std::get<UsageError>(result).reason, c.reason);
    }
}

TEST(CommandLine, Counts) {
    EXPECT_EQ(cvinspect::parse_count("0"), 0u);
    EXPECT_EQ(cvinspect::parse_count("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "-1", "+1", "1x", "0x10", " 1", "18446744073709551616"})
        EXPECT_EQ(cvinspect::parse_count(bad), std::nullopt) << bad;
}

TEST(CommandLine, HelpNamesEverySubcommandAndOption) {
    const std::string help = cvinspect::help_text(cvinspect::subcommands());
    for (const cvinspect::Subcommand& row : cvinspect::subcommands())
        EXPECT_NE(help.find("cvinspect " + std::string(row.name)), std::string::npos) << row.name;
    for (const cvinspect::OptionRow& option : cvinspect::option_rows())
        EXPECT_NE(help.find("--" + std::string(option.long_name)), std::string::npos)
            << option.long_name;
}

}  // namespace
