// SPDX-License-Identifier: MIT
#include "safe_output.hpp"

#include <cerrno>

#include "system_calls.hpp"

namespace platform {

OpenedOutput open_output_against(const char* path, const std::optional<FileInfo>& input) {
    std::FILE* stream = system::open_without_truncation(path);
    if (stream == nullptr)
        return {};
    const std::optional<FileInfo> output = examine_stream(stream);
    const OutputVerdict verdict = judge_output(input, output);
    if (verdict != OutputVerdict::open || !output) {
        std::fclose(stream);  // nothing was written: the file keeps its bytes
        OpenedOutput refused;
        if (verdict == OutputVerdict::same_file)
            refused.opening = OutputOpening::same_file;
        return refused;
    }
    if (output->kind == FileKind::regular && !system::empty_file(stream)) {
        std::fclose(stream);
        return {};
    }
    return {OutputOpening::opened, stream, *output};
}

std::FILE* open_beside(const std::string& path, std::string& name) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    static unsigned made = 0;
    for (int tries = 0; tries < 100; ++tries) {
        name = folder + ".cvt-" + std::to_string(system::process_number()) + "-" +
               std::to_string(made++) + ".part";
        errno = 0;
        if (std::FILE* stream = system::create_new(name.c_str()))
            return stream;
        if (errno != EEXIST)
            break;
    }
    return nullptr;
}

bool put_in_place(const std::string& name, const std::string& path) {
    if (!system::link_new(name.c_str(), path.c_str()))
        return false;
    std::remove(name.c_str());
    return true;
}

}  // namespace platform
