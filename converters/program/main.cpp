// SPDX-License-Identifier: MIT
// dravelot: turns a program word file into a program record file.
#include <string_view>

#include "converter_frame.hpp"
#include "program_conversion.hpp"
#include "tool_start.hpp"

namespace {

constexpr std::string_view kUsage = "usage: dravelot <input file path> <output file path>\n";

}  // namespace

int main(int argc, char* argv[]) {
    platform::start_tool();
    return converters::run_converter(argc, argv, kUsage, dravelot::kProgramConversion);
}
