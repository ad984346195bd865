// SPDX-License-Identifier: MIT
// words: the program word file of a program record file, the reverse of
// dravelot. The records are checked in full before the output is opened, so
// that a file with one wrong address leaves the output as it was.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "inspection.hpp"
#include "output_file.hpp"
#include "program_view.hpp"
#include "streams.hpp"
#include "subcommands.hpp"
#include "text_format.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;
using dravelot::kProgramWordSize;

constexpr std::size_t kRecordsPerChunk = std::size_t{64} * 1024;

// What a refusal adds: nothing was written, or (when the records differ on
// the second reading from the first) the output is not to be trusted.
constexpr std::string_view kNothingWritten = "; no words written";
constexpr std::string_view kChangedMeanwhile = "; the file changed while it was read, and the "
                                               "words written are incomplete";

std::string refusal(const WrongAddress& wrong, std::string_view outcome) {
    return "record " + decimal(wrong.record) + " (offset " +
           decimal(wrong.record * kProgramRecordSize) + ") has address " + hex4(wrong.found) +
           ", expected " + hex4(wrong.expected) + std::string(outcome);
}

std::string length_refusal(std::uint64_t length, std::string_view outcome) {
    const std::uint64_t tail = length % kProgramRecordSize;
    return "length " + decimal(length) + " is not a multiple of " + decimal(kProgramRecordSize) +
           ": record " + decimal(length / kProgramRecordSize) + " has only " +
           counted(tail, "byte") + std::string(outcome);
}

std::string spool_failure(int error, std::string_view otherwise) {
    return "cannot be kept in a temporary file: " + system_reason(error, otherwise);
}

bool write_all(std::FILE* stream, std::span<const unsigned char> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

int pass_records(Input& input, const std::string& path, std::optional<std::uint64_t> expected,
                 const Console& console, std::uint64_t& length, const RecordTaker& take) {
    const std::string_view outcome = expected ? kChangedMeanwhile : kNothingWritten;
    // Not set to zero first: only what a read fills is used.
    constexpr std::size_t kChunk = kRecordsPerChunk * kProgramRecordSize;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
    length = 0;
    for (;;) {
        const std::size_t got = read_input(input, {buffer.get(), kChunk});
        const std::span<const unsigned char> chunk(buffer.get(), got);
        const std::size_t whole = got / kProgramRecordSize * kProgramRecordSize;
        if (expected && length + got > *expected) {
            tell(console, path_message(path, "grew while it was read, and the words written are "
                                             "incomplete"));
            return kProblem;
        }
        if (const auto wrong = first_wrong_address(length / kProgramRecordSize, chunk)) {
            tell(console, path_message(path, refusal(*wrong, outcome)));
            return kProblem;
        }
        if (!take(chunk.first(whole)))
            return kTrouble;
        length += got;
        if (got == kChunk)
            continue;
        if (input.error != 0) {
            tell(console, path_message(path, system_reason(input.error, "read error")));
            return kTrouble;
        }
        if (expected && length < *expected) {
            tell(console, path_message(path, "shrank while it was read, and the words written "
                                             "are incomplete"));
            return kProblem;
        }
        if (got != whole) {
            tell(console, path_message(path, length_refusal(length, outcome)));
            return kProblem;
        }
        return kSound;
    }
}

namespace {

int recover_words(const Command& command, const Console& console);

}  // namespace

int run_words(const Command& command, const Console& console) {
    try {
        return recover_words(command, console);
    } catch (const std::bad_alloc&) {
        tell_no_memory(console, command.operands[0], "read its records");
        return kTrouble;
    }
}

namespace {

int recover_words(const Command& command, const Console& console) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    std::FILE* stream = open_input(input_path, console);
    if (stream == nullptr)
        return kTrouble;
    Input input = input_of(stream);

    // A stream that cannot be read twice (standard input, a pipe) is kept in
    // a temporary file during the check, and read back from there.
    std::FILE* spool = nullptr;
    const auto finish = [&](int status) {
        if (spool != nullptr)
            std::fclose(spool);
        close_input(stream, console);
        return status;
    };
    if (input_path == kStandardStream || !input.seekable) {
        errno = 0;
        spool = platform::open_temporary_file();
        if (spool == nullptr) {
            tell(console, path_message(input_path, spool_failure(errno, "no temporary file")));
            return finish(kTrouble);
        }
    }
    std::uint64_t length = 0;
    int status = pass_records(
        input, input_path, std::nullopt, console, length, [&](std::span<const unsigned char> r) {
            errno = 0;
            if (spool == nullptr || write_all(spool, r))
                return true;
            tell(console, path_message(input_path, spool_failure(errno, "write error")));
            return false;
        });
    if (status != kSound)
        return finish(status);

    Input records = spool != nullptr ? input_of(spool) : input;
    errno = 0;
    if (spool != nullptr && std::fflush(spool) != 0) {
        tell(console, path_message(input_path, spool_failure(errno, "write error")));
        return finish(kTrouble);
    }
    if (!platform::seek_position(records.stream, 0, SEEK_SET)) {
        tell(console, path_message(input_path, spool != nullptr
                                                   ? spool_failure(errno, "seek error")
                                                   : system_reason(errno, "cannot be read again")));
        return finish(kTrouble);
    }
    std::clearerr(records.stream);

    std::FILE* output = open_output(output_path, stream, console);
    if (output == nullptr)
        return finish(kTrouble);
    std::vector<unsigned char> words(kRecordsPerChunk * kProgramWordSize);
    bool told = false;
    std::uint64_t second = 0;
    status = pass_records(
        records, input_path, length, console, second, [&](std::span<const unsigned char> r) {
            const std::size_t n = words_of_records(r, words);
            errno = 0;
            if (write_all(output, {words.data(), n}))
                return true;
            tell(console, path_message(output_path, system_reason(errno, "write error")));
            told = true;
            return false;
        });
    // The records checked sound a moment ago: a difference now means that
    // the file changed while it was read, and the output is not to be used.
    if (status == kProblem)
        status = kTrouble;
    if (!finish_output(output, output_path, console, told || status != kSound))
        status = kTrouble;
    return finish(status);
}

}  // namespace

}  // namespace cvinspect
