// SPDX-License-Identifier: MIT
// cvinspect's command line against the tool's own table of subcommands.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "subcommands.hpp"

namespace {

using cvinspect::parse_command_line;

cvinspect::ParseResult parse(const std::vector<std::string>& args) {
    return parse_command_line(args, cvinspect::subcommands());
}

TEST(CommandLine, OptionsBeforeAndAfterTheFiles) {
    const auto result = parse({"show", "a.bin", "--as", "raw", "b.bin"});
    ASSERT_TRUE(std::holds_alternative<cvinspect::Command>(result));
    const auto& command = std::get<cvinspect::Command>(result);
    EXPECT_EQ(command.subcommand->name, "show");
    EXPECT_EQ(command.operands, (std::vector<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(command.options.value("as"), "raw");
}

}  // namespace
