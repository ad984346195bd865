// SPDX-License-Identifier: MIT
// words: the program word file of a program record file, the reverse of
// dravelot. The records are read twice: first checked in full before the
// output is opened, so that a file with one wrong address leaves the output
// as it was; then turned into words. Each chunk of the second reading is
// held against what the first one read there before its words are written,
// so that a file that changed in between never gives words it was not
// checked for. A stream that cannot be read twice (standard input, a pipe)
// is kept in a temporary file meanwhile.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "file_info.hpp"
#include "program_records.hpp"
#include "safe_output.hpp"
#include "streams.hpp"
#include "subcommands.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;

constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

bool write_all(std::FILE* stream, std::span<const unsigned char> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// Writes the words of each chunk of records handed to it to `output`, and
// tells a failed write under `path`, once.
struct WordWriter {
    std::FILE* output;
    const std::string& path;
    const Console& console;
    std::vector<unsigned char> words =
        std::vector<unsigned char>(kChunkBytes / kProgramRecordSize * dravelot::kProgramWordSize);
    bool told = false;

    bool operator()(std::span<const unsigned char> records) {
        errno = 0;
        if (write_all(output, {words.data(), dravelot::words_of_records(records, words)}))
            return true;
        tell(console, path, system_reason(errno, "write error"));
        told = true;
        return false;
    }
};

std::string spool_failure(int error, std::string_view otherwise) {
    return "cannot be kept in a temporary file: " + system_reason(error, otherwise);
}

}  // namespace

std::uint64_t chunk_digest(std::span<const unsigned char> bytes) {
    // Four lanes of a multiply and shift mix over eight bytes at a time, so
    // that a chunk is digested at about the pace it is read.
    std::array<std::uint64_t, 4> lanes = {0x9E3779B97F4A7C15u, 0x94D049BB133111EBu,
                                          0x2545F4914F6CDD1Du, bytes.size()};
    const auto mix = [](std::uint64_t lane, std::uint64_t word) {
        lane = (lane ^ word) * 0xBF58476D1CE4E5B9u;
        return lane ^ (lane >> 31);
    };
    std::size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32)
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at + 8 * lane, sizeof word);
            lanes[lane] = mix(lanes[lane], word);
        }
    for (; at < bytes.size(); ++at)
        lanes[at % 4] = mix(lanes[at % 4], bytes[at]);
    return mix(mix(mix(mix(0, lanes[0]), lanes[1]), lanes[2]), lanes[3]);
}

int check_records(Input& input, const std::string& path, const Console& console,
                  std::vector<std::uint64_t>& digests, const RecordTaker& take) {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes);
    for (std::uint64_t length = 0;;) {
        const std::size_t got = read_input(input, {buffer.get(), kChunkBytes});
        const std::span<const unsigned char> chunk(buffer.get(), got);
        const std::string nothing = "; no words written";
        if (const auto wrong = dravelot::first_wrong_address(length / kProgramRecordSize, chunk)) {
            tell(console, path,
                 "record " + decimal(wrong->record) + " (offset " +
                     decimal(wrong->record * kProgramRecordSize) + ") has address " +
                     hex4(wrong->found) + ", expected " + hex4(wrong->expected) + nothing);
            return kProblem;
        }
        digests.push_back(chunk_digest(chunk));
        length += got;
        if (got < kChunkBytes && input.error != 0) {
            tell(console, path, system_reason(input.error, "read error"));
            return kTrouble;
        }
        if (got < kChunkBytes && got % kProgramRecordSize != 0) {
            tell(console, path,
                 "length " + decimal(length) + " is not a multiple of " +
                     decimal(kProgramRecordSize) + ": record " +
                     decimal(length / kProgramRecordSize) + " has only " +
                     counted(length % kProgramRecordSize, "byte") + nothing);
            return kProblem;
        }
        if (!take(chunk))
            return kTrouble;
        if (got < kChunkBytes)
            return kSound;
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

int recover_words(const std::string& input_path, const std::string& output_path, std::FILE* stream,
                  std::FILE*& spool, const Console& console) {
    Input input = input_of(stream);
    if (input_path == kStandardStream || !input.seekable) {
        errno = 0;
        spool = platform::open_temporary_file();
        if (spool == nullptr) {
            tell(console, input_path, spool_failure(errno, "no temporary file"));
            return kTrouble;
        }
    }
    std::vector<std::uint64_t> digests;
    std::uint64_t length = 0;
    int status = check_records(input, input_path, console, digests, [&](auto records) {
        length += records.size();
        errno = 0;
        if (spool == nullptr || write_all(spool, records))
            return true;
        tell(console, input_path, spool_failure(errno, "write error"));
        return false;
    });
    if (status != kSound)
        return status;
    Input records = spool != nullptr ? input_of(spool) : input;
    errno = 0;
    if ((spool != nullptr && std::fflush(spool) != 0) ||
        !platform::seek_position(records.stream, 0, SEEK_SET)) {
        tell(console, input_path,
             spool != nullptr ? spool_failure(errno, "write error")
                              : system_reason(errno, "cannot be read again"));
        return kTrouble;
    }
    std::clearerr(records.stream);
    std::FILE* output = open_output(output_path, stream, console);
    if (output == nullptr)
        return kTrouble;
    // Room for the words at once, where the file system can give it.
    platform::reserve_space(output, length / kProgramRecordSize * dravelot::kProgramWordSize);
    WordWriter writer{output, output_path, console};
    status = write_words(records, input_path, console, digests, std::ref(writer));
    if (status == kChanged) {
        // The words written so far are of records that were checked, but
        // not all of them: a file is emptied, so that it holds none.
        const auto file = platform::examine_stream(output);
        const bool emptied = output != console.out && file &&
                             file->kind == platform::FileKind::regular &&
                             platform::empty_output(output);
        tell(console, input_path,
             emptied ? "changed while it was read; " + output_path + " is left empty"
                     : std::string("changed while it was read, and the words written are "
                                   "incomplete"));
        status = kTrouble;
    }
    return finish_output(output, output_path, console, writer.told || status != kSound) ? status
                                                                                        : kTrouble;
}

// Copies the file `from` to the output `path`; the status.
int copy_to(const std::string& from, const std::string& path, std::FILE* input,
            const Console& console) {
    std::FILE* source = std::fopen(from.c_str(), "rb");
    std::FILE* output = source != nullptr ? open_output(path, input, console) : nullptr;
    bool copied = output != nullptr;
    std::vector<unsigned char> buffer(kChunkBytes);
    for (std::size_t got = kChunkBytes; copied && got == kChunkBytes;) {
        errno = 0;
        got = std::fread(buffer.data(), 1, buffer.size(), source);
        copied = std::ferror(source) == 0 && write_all(output, {buffer.data(), got});
    }
    if (output != nullptr && !copied)
        tell(console, path, system_reason(errno, "write error"));
    if (source != nullptr)
        std::fclose(source);
    return output != nullptr && finish_output(output, path, console, !copied) ? kSound : kTrouble;
}

// words into an output that does not exist yet, from a stream that is read
// once: a pipe, or a regular file last written long enough ago that a write
// while it is read shows in its time of modification. Each chunk's words
// are written as soon as it is checked, into a file beside the output that
// takes the output's name only once every record was sound (and the file
// was not written meanwhile), so that a refused file leaves no output.
// Where the name cannot be given (a link stands there, or the file system
// has no second names), the words are copied into the output instead.
int words_once(const std::string& input_path, const std::string& output_path, std::FILE* stream,
               const std::optional<platform::FileInfo>& before, const Console& console) {
    std::string name;
    std::FILE* output = platform::open_beside(output_path, name);
    if (output == nullptr) {
        tell(console, output_path, system_reason(errno, "cannot be opened for writing"));
        return kTrouble;
    }
    if (before)  // room for the words at once, where the file system can give it
        platform::reserve_space(output,
                                before->length / kProgramRecordSize * dravelot::kProgramWordSize);
    Input input = input_of(stream);
    std::vector<std::uint64_t> digests;
    WordWriter writer{output, output_path, console};
    int status = check_records(input, input_path, console, digests, std::ref(writer));
    if (!finish_output(output, output_path, console, writer.told || status != kSound) &&
        status == kSound)
        status = kTrouble;
    const auto after = platform::examine_stream(stream);
    if (status == kSound && before && (!after || after->modified != before->modified)) {
        tell(console, input_path, "changed while it was read; no words written");
        status = kTrouble;
    }
    if (status == kSound && !platform::put_in_place(name, output_path))
        status = copy_to(name, output_path, stream, console);
    std::remove(name.c_str());
    return status;
}

// Whether `stream` can be read once for words into `output_path`: the
// output does not exist, and the input is a pipe or a regular file whose
// last write was more than two seconds ago, longer than the times of
// modification of any file system round it down.
bool read_once(std::FILE* stream, const std::string& output_path,
               std::optional<platform::FileInfo>& before) {
    if (output_path == kStandardStream || platform::examine_path(output_path.c_str()))
        return false;
    before = platform::examine_stream(stream);
    if (!before)
        return false;
    if (before->kind != platform::FileKind::regular) {
        before.reset();  // what a pipe gives is given once
        return true;
    }
    constexpr std::int64_t kQuiet = 2'000'000'000;  // nanoseconds
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return before->modified >= 0 && now - before->modified > kQuiet;
}

}  // namespace

int run_words(const Command& command, const Console& console) {
    const std::string& output_path = command.operands[1];
    std::FILE* stream = open_input(command.operands[0], console);
    if (stream == nullptr)
        return kTrouble;
    std::FILE* spool = nullptr;
    int status = kTrouble;
    try {
        std::optional<platform::FileInfo> before;
        status = read_once(stream, output_path, before)
                     ? words_once(command.operands[0], output_path, stream, before, console)
                     : recover_words(command.operands[0], output_path, stream, spool, console);
    } catch (const std::bad_alloc&) {
        tell_no_memory(console, command.operands[0], "read its records");
    }
    if (spool != nullptr)
        std::fclose(spool);
    close_input(stream, console);
    return status;
}

}  // namespace cvinspect
