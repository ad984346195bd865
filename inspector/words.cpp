// SPDX-License-Identifier: MIT
// words: the program word file of a program record file, the reverse of
// dravelot. The records are read twice: first checked in full before the
// output is opened, so that a file with one wrong address leaves the output
// as it was; then turned into words. Each chunk of the second reading is
// held against what the first one read there, before its words are written,
// so that a file that changed in between never gives words it was not
// checked for.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "file_info.hpp"
#include "program_records.hpp"
#include "streams.hpp"
#include "subcommands.hpp"
#include "system_calls.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;
using dravelot::kProgramWordSize;

constexpr std::size_t kRecordsPerChunk = std::size_t{64} * 1024;
constexpr std::size_t kChunkBytes = kRecordsPerChunk * kProgramRecordSize;

constexpr std::string_view kNothingWritten = "; no words written";

std::string refusal(const dravelot::WrongAddress& wrong) {
    return "record " + decimal(wrong.record) + " (offset " +
           decimal(wrong.record * kProgramRecordSize) + ") has address " + hex4(wrong.found) +
           ", expected " + hex4(wrong.expected) + std::string(kNothingWritten);
}

std::string length_refusal(std::uint64_t length) {
    const std::uint64_t tail = length % kProgramRecordSize;
    return "length " + decimal(length) + " is not a multiple of " + decimal(kProgramRecordSize) +
           ": record " + decimal(length / kProgramRecordSize) + " has only " +
           counted(tail, "byte") + std::string(kNothingWritten);
}

std::string spool_failure(int error, std::string_view otherwise) {
    return "cannot be kept in a temporary file: " + system_reason(error, otherwise);
}

bool write_all(std::FILE* stream, std::span<const unsigned char> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

std::uint64_t chunk_digest(std::span<const unsigned char> bytes) {
    // Four lanes of a multiply and shift mix over eight bytes at a time, so
    // that a chunk is digested at about the pace it is read.
    constexpr std::uint64_t kMultiplier = 0xBF58476D1CE4E5B9u;
    std::uint64_t lanes[4] = {0x9E3779B97F4A7C15u, 0x94D049BB133111EBu, 0x2545F4914F6CDD1Du,
                              bytes.size()};
    const auto mix = [](std::uint64_t lane, std::uint64_t word) {
        lane = (lane ^ word) * kMultiplier;
        return lane ^ (lane >> 31);
    };
    std::size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32)
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at + 8 * lane, sizeof word);
            lanes[lane] = mix(lanes[lane], word);
        }
    for (std::size_t lane = 0; at < bytes.size(); ++at, lane = (lane + 1) % 4)
        lanes[lane] = mix(lanes[lane], bytes[at]);
    std::uint64_t digest = 0;
    for (const std::uint64_t lane : lanes)
        digest = mix(digest, lane);
    return digest;
}

int check_records(Input& input, const std::string& path, const Console& console,
                  std::vector<std::uint64_t>& digests, const RecordTaker& take) {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes);
    std::uint64_t length = 0;
    for (;;) {
        const std::size_t got = read_input(input, {buffer.get(), kChunkBytes});
        const std::span<const unsigned char> chunk(buffer.get(), got);
        if (const auto wrong = dravelot::first_wrong_address(length / kProgramRecordSize, chunk)) {
            tell(console, path, refusal(*wrong));
            return kProblem;
        }
        digests.push_back(chunk_digest(chunk));
        length += got;
        if (got == kChunkBytes) {
            if (!take(chunk))
                return kTrouble;
            continue;
        }
        if (input.error != 0) {
            tell(console, path, system_reason(input.error, "read error"));
            return kTrouble;
        }
        if (got % kProgramRecordSize != 0) {
            tell(console, path, length_refusal(length));
            return kProblem;
        }
        return take(chunk) ? kSound : kTrouble;
    }
}

int write_words(Input& input, const std::string& path, const Console& console,
                const std::vector<std::uint64_t>& digests, const RecordTaker& take) {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes);
    for (std::size_t index = 0;; ++index) {
        const std::size_t got = read_input(input, {buffer.get(), kChunkBytes});
        const std::span<const unsigned char> chunk(buffer.get(), got);
        if (input.error != 0) {
            tell(console, path, system_reason(input.error, "read error"));
            return kTrouble;
        }
        if (index >= digests.size() || chunk_digest(chunk) != digests[index])
            return kChanged;
        if (!take(chunk))
            return kTrouble;
        if (got < kChunkBytes)
            return index + 1 == digests.size() ? kSound : kChanged;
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
            tell(console, input_path, spool_failure(errno, "no temporary file"));
            return finish(kTrouble);
        }
    }
    std::vector<std::uint64_t> digests;
    int status =
        check_records(input, input_path, console, digests, [&](std::span<const unsigned char> r) {
            errno = 0;
            if (spool == nullptr || write_all(spool, r))
                return true;
            tell(console, input_path, spool_failure(errno, "write error"));
            return false;
        });
    if (status != kSound)
        return finish(status);

    Input records = spool != nullptr ? input_of(spool) : input;
    errno = 0;
    if (spool != nullptr && std::fflush(spool) != 0) {
        tell(console, input_path, spool_failure(errno, "write error"));
        return finish(kTrouble);
    }
    if (!platform::seek_position(records.stream, 0, SEEK_SET)) {
        tell(console, input_path,
             spool != nullptr ? spool_failure(errno, "seek error")
                              : system_reason(errno, "cannot be read again"));
        return finish(kTrouble);
    }
    std::clearerr(records.stream);

    std::FILE* output = open_output(output_path, stream, console);
    if (output == nullptr)
        return finish(kTrouble);
    std::vector<unsigned char> words(kRecordsPerChunk * kProgramWordSize);
    bool told = false;
    status =
        write_words(records, input_path, console, digests, [&](std::span<const unsigned char> r) {
            const std::size_t n = dravelot::words_of_records(r, words);
            errno = 0;
            if (write_all(output, {words.data(), n}))
                return true;
            tell(console, output_path, system_reason(errno, "write error"));
            told = true;
            return false;
        });
    if (status == kChanged) {
        // The words written so far are of records that were checked, but
        // not all of them: a file is emptied, so that it holds none.
        const auto file = platform::examine_stream(output);
        const bool emptied = output != console.out && file &&
                             file->kind == platform::FileKind::regular &&
                             std::fflush(output) == 0 && platform::system::empty_file(output);
        tell(console, input_path,
             emptied ? "changed while it was read; " + output_path + " is left empty"
                     : std::string("changed while it was read, and the words written are "
                                   "incomplete"));
        status = kTrouble;
    }
    if (!finish_output(output, output_path, console, told || status != kSound))
        status = kTrouble;
    return finish(status);
}

}  // namespace

}  // namespace cvinspect
