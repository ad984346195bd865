// SPDX-License-Identifier: MIT
// lumbrisoke: packs a raw pattern file into a packed pattern file.
#include <string_view>

#include "converter_frame.hpp"
#include "pattern_conversion.hpp"
#include "tool_start.hpp"

namespace {

constexpr std::string_view kUsage = "usage: lumbrisoke <input file path> <output file path>\n";

}  // namespace

int main(int argc, char* argv[]) {
    platform::start_tool();
    return converters::run_converter(argc, argv, kUsage, lumbrisoke::kPatternConversion);
}
