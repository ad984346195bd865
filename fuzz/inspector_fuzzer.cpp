// SPDX-License-Identifier: MIT
// Fuzz target: cvinspect's show and check of arbitrary bytes as every kind
// of file, under ASan and UBSan. Beyond not crashing, both must agree: check
// prints nothing exactly when it finds the file sound, and show finds the
// same verdict. Any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "console.hpp"
#include "streams.hpp"
#include "views.hpp"

namespace {

// The verdict on `bytes` as `kind`, read from a temporary file, and the text
// written to a memory stream.
bool run(cvinspect::Kind kind, std::span<const unsigned char> bytes, cvinspect::Mode mode,
         std::string& text) {
    std::FILE* in = platform::open_temporary_file();
    if (in == nullptr)
        std::abort();
    if (std::fwrite(bytes.data(), 1, bytes.size(), in) != bytes.size())
        std::abort();
    std::rewind(in);
    char* out_buffer = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = open_memstream(&out_buffer, &out_size);
    if (out == nullptr)
        std::abort();
    cvinspect::Input input = cvinspect::input_of(in);
    const bool sound = cvinspect::inspect(kind, input, out, {"fuzz", mode, {}});
    std::fclose(in);
    std::fclose(out);
    text.assign(out_buffer, out_size);
    std::free(out_buffer);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
    return sound;
}

[[noreturn]] void mismatch(const char* what, cvinspect::Kind kind) {
    std::fprintf(stderr, "mismatch: %s as %s\n", what,
                 std::string(cvinspect::kind_name(kind).name).c_str());
    std::abort();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    for (std::size_t index = 0; index < cvinspect::kKindNames.size(); ++index) {
        const auto kind = static_cast<cvinspect::Kind>(index);
        std::string checked;
        std::string shown;
        const bool check = run(kind, bytes, cvinspect::Mode::check, checked);
        const bool show = run(kind, bytes, cvinspect::Mode::show, shown);
        if (check != checked.empty())
            mismatch("check's verdict and its lines", kind);
        if (check != show)
            mismatch("the verdicts of check and show", kind);
        if (shown.empty())
            mismatch("an empty view", kind);
    }
    return 0;
}
