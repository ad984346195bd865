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

#include "byte_io.hpp"
#include "file_kinds.hpp"
#include "inspection.hpp"

namespace {

cvinspect::Verdict run(cvinspect::Kind kind, std::span<const unsigned char> bytes,
                       cvinspect::Mode mode, cvinspect::StringOutput& out) {
    cvinspect::MemorySource source(bytes);
    return cvinspect::inspect(kind, source, out, {"fuzz", mode, {}});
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
    for (const cvinspect::KindName& entry : cvinspect::kKindNames) {
        cvinspect::StringOutput checked;
        cvinspect::StringOutput shown;
        const cvinspect::Verdict check = run(entry.kind, bytes, cvinspect::Mode::check, checked);
        const cvinspect::Verdict show = run(entry.kind, bytes, cvinspect::Mode::show, shown);
        if ((check == cvinspect::Verdict::sound) != checked.text().empty())
            mismatch("check's verdict and its lines", entry.kind);
        if (check != show)
            mismatch("the verdicts of check and show", entry.kind);
        if (shown.text().empty())
            mismatch("an empty view", entry.kind);
    }
    return 0;
}
