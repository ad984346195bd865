// SPDX-License-Identifier: MIT
// words: the program word file of a program record file, the reverse of
// dravelot. The words are written as the records are checked, into a file
// that is not the output: beside an output that does not exist yet, to take
// its name at the end, else a temporary file copied into the output at the
// end. So a refused run leaves the output as it was. A regular file must
// keep its time of modification while it is read; one written in the last
// two seconds, within what a file system's times may round away, is also
// read a second time, each chunk held against the first reading's digest,
// so that a file that changed in between never gives words it was not
// checked for.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "file_info.hpp"
#include "program_records.hpp"
#include "safe_output.hpp"
#include "streams.hpp"
#include "subcommands.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;

constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

std::string kept_failure(int error, std::string_view otherwise) {
    return "cannot be kept in a temporary file: " + system_reason(error, otherwise);
}

// Writes the words of each chunk of records handed to it, and tells a failed
// write once: under the output's path, or (`kept`) as the input's words
// that cannot be kept.
struct WordWriter {
    std::FILE* output;
    const std::string& path;
    bool kept;
    const Console& console;
    std::vector<unsigned char> words =
        std::vector<unsigned char>(kChunkBytes / kProgramRecordSize * dravelot::kProgramWordSize);
    bool told = false;

    bool operator()(std::span<const unsigned char> records) {
        errno = 0;
        if (write_all(output, {words.data(), dravelot::words_of_records(records, words)}))
            return true;
        fail(errno);
        return false;
    }
    void fail(int error) {
        tell(console, path,
             kept ? kept_failure(error, "write error") : system_reason(error, "write error"));
        told = true;
    }
};

// Copies `source` from its start into the output at `path`; the status.
int copy_into(std::FILE* source, const std::string& path, std::FILE* input,
              const Console& console) {
    std::FILE* output = open_output(path, input, console);
    if (output == nullptr)
        return kTrouble;
    std::rewind(source);
    std::vector<unsigned char> buffer(kChunkBytes);
    bool copied = true;
    for (std::size_t got = kChunkBytes; copied && got == kChunkBytes;) {
        errno = 0;
        got = std::fread(buffer.data(), 1, buffer.size(), source);
        copied = std::ferror(source) == 0 && write_all(output, {buffer.data(), got});
    }
    if (!copied)
        tell(console, path, system_reason(errno, "write error"));
    return finish_output(output, path, console, !copied) ? kSound : kTrouble;
}

// Whether the regular file `file` was last written more than two seconds
// ago, longer than the times of modification of any file system round down.
bool quiet(const platform::FileInfo& file) {
    constexpr std::int64_t kQuiet = 2'000'000'000;  // nanoseconds
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return file.modified >= 0 && now - file.modified > kQuiet;
}

// Whether the records of the regular file `stream` are still the ones
// checked: (`again`) read again from `start`, the same as the `digests` of
// the first reading, and its time of modification kept; the status.
int still_the_same(std::FILE* stream, std::int64_t start, const platform::FileInfo& before,
                   const std::string& path, const std::vector<std::uint64_t>& digests, bool again,
                   const Console& console) {
    int status = kSound;
    if (again) {
        errno = 0;
        if (!platform::seek_position(stream, start, SEEK_SET)) {
            tell(console, path, system_reason(errno, "cannot be read again"));
            return kTrouble;
        }
        std::clearerr(stream);
        Input second = input_of(stream);
        status = reread_records(second, path, console, digests);
    }
    const auto after = platform::examine_stream(stream);
    if (status == kSound && (!after || after->modified != before.modified))
        status = kChanged;
    if (status == kChanged)
        tell(console, path, "changed while it was read; no words written");
    return status == kChanged ? kTrouble : status;
}

// The file the words are written into first: beside an output that does
// not exist yet (`name` names it), else a temporary file. Whatever becomes of
// the run, it is closed and the file beside the output removed.
struct Held {
    std::FILE* file = nullptr;
    std::string name;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (file != nullptr)
            std::fclose(file);
        if (!name.empty())
            std::remove(name.c_str());
    }
};

// Gives the held words to the output once `status` says every record was
// sound: the file beside it takes its name, or, where the name cannot be
// given (a link stands there by now, or the file system has no second
// names), is copied into it; a temporary file is copied into it. The status.
int put_words(Held& held, int status, WordWriter& writer, const std::string& output_path,
              std::FILE* input, const Console& console) {
    errno = 0;
    if (held.name.empty()) {
        if (status == kSound && std::fflush(held.file) != 0) {
            writer.fail(errno);
            status = kTrouble;
        }
        return status == kSound ? copy_into(held.file, output_path, input, console) : status;
    }
    const bool finished = finish_output(std::exchange(held.file, nullptr), output_path, console,
                                        writer.told || status != kSound);
    if (status != kSound || !finished)
        return status != kSound ? status : kTrouble;
    if (platform::put_in_place(held.name, output_path)) {
        held.name.clear();  // it is the output's now
        return kSound;
    }
    std::FILE* words = std::fopen(held.name.c_str(), "rb");
    if (words == nullptr) {
        tell(console, held.name, system_reason(errno, "cannot be opened"));
        return kTrouble;
    }
    status = copy_into(words, output_path, input, console);
    std::fclose(words);
    return status;
}

}  // namespace

int recover_words(const Command& command, const Console& console, std::FILE* stream) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    const auto before = platform::examine_stream(stream);
    const bool regular = before && before->kind == platform::FileKind::regular;
    const std::int64_t start = regular ? platform::tell_position(stream) : 0;
    // An output that does not exist yet takes the name of the file beside it.
    const bool fresh =
        output_path != kStandardStream && !platform::examine_path(output_path.c_str());
    Held held;
    errno = 0;
    held.file =
        fresh ? platform::open_beside(output_path, held.name) : platform::open_temporary_file();
    if (held.file == nullptr) {
        tell(console, fresh ? output_path : input_path,
             fresh ? system_reason(errno, "cannot be opened for writing")
                   : kept_failure(errno, "no temporary file"));
        return kTrouble;
    }
    if (regular)  // room for the words at once, where the file system can give it
        platform::reserve_space(held.file,
                                before->length / kProgramRecordSize * dravelot::kProgramWordSize);
    WordWriter writer{held.file, fresh ? output_path : input_path, !fresh, console};
    Input input = input_of(stream);
    // A file last written in the two seconds before is read again; the
    // digests of the first reading are kept for that alone.
    const bool again = regular && !quiet(*before);
    std::vector<std::uint64_t> digests;
    int status =
        check_records(input, input_path, console, again ? &digests : nullptr, std::ref(writer));
    if (status == kSound && regular)
        status = still_the_same(stream, start, *before, input_path, digests, again, console);
    return put_words(held, status, writer, output_path, stream, console);
}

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
                  std::vector<std::uint64_t>* digests, const RecordTaker& take) {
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
        if (digests != nullptr)
            digests->push_back(chunk_digest(chunk));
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

int reread_records(Input& input, const std::string& path, const Console& console,
                   const std::vector<std::uint64_t>& digests) {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes);
    for (std::size_t index = 0;; ++index) {
        const std::size_t got = read_input(input, {buffer.get(), kChunkBytes});
        if (input.error != 0) {
            tell(console, path, system_reason(input.error, "read error"));
            return kTrouble;
        }
        if (index >= digests.size() || chunk_digest({buffer.get(), got}) != digests[index])
            return kChanged;
        if (got < kChunkBytes)
            return index + 1 == digests.size() ? kSound : kChanged;
    }
}

}  // namespace cvinspect
