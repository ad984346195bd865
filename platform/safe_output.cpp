// SPDX-License-Identifier: MIT
#include "safe_output.hpp"

#include "system_calls.hpp"

namespace platform {

OpenedOutput open_output_against(const char* path, const std::optional<FileInfo>& input) {
    std::FILE* stream = system::open_without_truncation(path);
    if (stream == nullptr)
        return {};
    const std::optional<FileInfo> output = examine_stream(stream);
    const OutputVerdict verdict = judge_output(input, output);
    // An open verdict already implies an examined output; the second test guards the dereferences
    // below.
    if (verdict != OutputVerdict::open || !output) {
        std::fclose(stream);  // nothing was written: the file keeps its bytes
        // This starts as failed, so a file that cannot be compared is reported as failed too.
        OpenedOutput refused;
        if (verdict == OutputVerdict::same_file)
            refused.opening = OutputOpening::same_file;
        return refused;
    }
    // Pipes and devices skip this step, as they have no length to cut.
    if (output->kind == FileKind::regular && !system::empty_file(stream)) {
        std::fclose(stream);
        return {};
    }
    return {OutputOpening::opened, stream, *output};
}

}  // namespace platform
