// SPDX-License-Identifier: MIT
// words: the program word file of a program record file, the reverse of
// dravelot. One reading: each chunk of records is checked and its words
// written to the staged output in the same pass; the output takes its name
// only once every record was sound and the input, where it is a regular
// file, has kept its size, its time of modification and its time of status
// change from the first look to the last.
#include <memory>

#include "file_info.hpp"
#include "program_records.hpp"
#include "subcommands.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;

constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;
constexpr std::string_view kNothing = "; no words written";

// Why the records of one chunk, `length` bytes into the file, are refused.
void check_chunk(std::span<const unsigned char> chunk, std::uint64_t length, bool last,
                 const std::string& path) {
    if (const auto wrong = dravelot::first_wrong_address(length / kProgramRecordSize, chunk))
        refuse(path,
               "record " + decimal(wrong->record) + " (offset " +
                   decimal(wrong->record * kProgramRecordSize) + ") has address " +
                   hex4(wrong->found) + ", expected " + hex4(wrong->expected) +
                   std::string(kNothing),
               kProblem);
    const std::uint64_t end = length + chunk.size();
    if (last && end % kProgramRecordSize != 0)
        refuse(path,
               "length " + decimal(end) + " is not a multiple of " + decimal(kProgramRecordSize) +
                   ": record " + decimal(end / kProgramRecordSize) + " has only " +
                   counted(end % kProgramRecordSize, "byte") + std::string(kNothing),
               kProblem);
}

}  // namespace

bool unchanged(const std::optional<platform::FileInfo>& before,
               const std::optional<platform::FileInfo>& after) {
    if (!before || before->kind != platform::FileKind::regular)
        return true;
    return after && after->length == before->length && after->modified == before->modified &&
           after->changed == before->changed;
}

void write_words(std::FILE* stream, const std::optional<platform::FileInfo>& before,
                 const std::string& path, Output& output) {
    if (before && before->kind == platform::FileKind::regular)
        output.reserve(before->length / kProgramRecordSize * dravelot::kProgramWordSize);
    Input input = input_of(stream);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes);
    std::vector<unsigned char> words(kChunkBytes / kProgramRecordSize * dravelot::kProgramWordSize);
    for (std::uint64_t length = 0;;) {
        const std::size_t got = read_input(input, {buffer.get(), kChunkBytes});
        const std::span<const unsigned char> chunk(buffer.get(), got);
        // A chunk cut short by a failed read is no end of the file.
        check_chunk(chunk, length, got < kChunkBytes && input.error == 0, path);
        if (input.error != 0)
            refuse(path, system_reason(input.error, "read error"));
        output.write({words.data(), dravelot::words_of_records(chunk, words)});
        length += got;
        if (got < kChunkBytes)
            break;
    }
    if (!unchanged(before, platform::examine_stream(stream)))
        refuse(path, "changed while it was read" + std::string(kNothing));
    output.finish();
}

int run_words(const Command& command, const Console& console) {
    const InputFile input(command.operands[0], console);
    const auto before = platform::examine_stream(input.stream());
    Output output(command.operands[1], input.stream(), console);
    write_words(input.stream(), before, command.operands[0], output);
    return kSound;
}

}  // namespace cvinspect
