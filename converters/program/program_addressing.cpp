#include "program_addressing.hpp"

namespace {

// From 0 the step counter visits each value 0 to 126 once, then returns to 0.
constexpr bool step_period_is_127()
{
    bool seen[128] = {};
    std::uint8_t step = 0;
    for (int n = 0; n < 127; ++n) {
        if (step > 126 || seen[step])
            return false;
        seen[step] = true;
        step = next_step(step);
    }
    return step == 0;
}

static_assert(step_period_is_127());
static_assert(next_step(64) == 0);     // the last step of a page
static_assert(next_step(127) == 127);  // never reached from 0

}  // namespace

ConversionEnd address_program_words(std::FILE* input, std::FILE* output)
{
    AddressCounter counter;
    unsigned char word[kProgramWordSize];

    while (std::fread(word, sizeof word, 1, input) == 1) {
        const ProgramRecord record = build_program_record(counter, word);
        if (std::fwrite(record.data(), record.size(), 1, output) != 1)
            return ConversionEnd::write_failed;
        counter = advance_address(counter);
    }
    return std::ferror(input) ? ConversionEnd::read_failed : ConversionEnd::completed;
}
