// SPDX-License-Identifier: MIT
// words: the program word file of a program record file, the reverse of
// dravelot. The records are checked in full before the output is opened, so
// that a file with one wrong address leaves the output as it was.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file_info.hpp"
#include "output_file.hpp"
#include "program_view.hpp"
#include "subcommands.hpp"
#include "text_format.hpp"

namespace cvinspect {

namespace {

using dravelot::kProgramRecordSize;
using dravelot::kProgramWordSize;

constexpr std::size_t kRecordsPerChunk = std::size_t{64} * 1024;

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// A source over a stream of our own, such as the spooled standard input.
class StreamSource final : public ByteSource {
public:
    explicit StreamSource(std::FILE* stream) : stream_(stream) {}
    std::size_t read(std::span<unsigned char> buffer) override {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream_);
        if (got < buffer.size() && std::ferror(stream_) != 0)
            error_ = errno != 0 ? errno : EIO;
        return got;
    }
    int error() const override { return error_; }

private:
    std::FILE* stream_;
    int error_ = 0;
};

// What a refusal adds: nothing was written, or (when the records that were
// checked differ on the second reading) the output is not to be trusted.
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
           ": record " + decimal(length / kProgramRecordSize) + " has only " + decimal(tail) +
           (tail == 1 ? " byte" : " bytes") + std::string(outcome);
}

// One pass over the records: each chunk's addresses checked, then handed to
// `take`. Returns the status and says why on standard error.
template <typename Take>
int pass_records(ByteSource& source, const std::string& path, std::string_view outcome,
                 const Console& console, Take&& take) {
    std::vector<unsigned char> buffer(kRecordsPerChunk * kProgramRecordSize);
    std::uint64_t records = 0;
    for (;;) {
        const std::size_t got = source.read(buffer);
        const std::span<const unsigned char> chunk(buffer.data(), got);
        if (const auto wrong = first_wrong_address(records, chunk)) {
            tell(console, path_message(path, refusal(*wrong, outcome)));
            return kProblem;
        }
        const std::size_t whole = got / kProgramRecordSize * kProgramRecordSize;
        if (!take(chunk.first(whole)))
            return kTrouble;
        records += whole / kProgramRecordSize;
        if (got < buffer.size()) {
            if (source.error() != 0) {
                tell(console, path_message(path, system_reason(source.error(), "read error")));
                return kTrouble;
            }
            if (got != whole) {
                tell(console,
                     path_message(path, length_refusal(records * kProgramRecordSize + (got - whole),
                                                       outcome)));
                return kProblem;
            }
            return kSound;
        }
    }
}

bool write_all(std::FILE* stream, std::span<const unsigned char> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace

int run_words(const Command& command, Console& console) {
    const std::string& input_path = command.operands[0];
    const std::string& output_path = command.operands[1];
    InputFile input(input_path, console);
    if (!opened_or_told(input, input_path, console))
        return kTrouble;

    // A stream that cannot be read twice (standard input, a pipe) is kept in
    // a temporary file during the check, and read back from there.
    const auto identity = platform::examine_stream(input.stream());
    const bool rereadable =
        input_path != kStandardStream && identity && identity->kind == platform::FileKind::regular;
    OwnedFile spool;
    if (!rereadable) {
        errno = 0;
        spool.reset(open_temporary_file());
        if (!spool) {
            tell(console, path_message(input_path, "cannot be kept in a temporary file: " +
                                                       system_reason(errno, "no temporary file")));
            return kTrouble;
        }
    }
    int status = pass_records(
        input, input_path, kNothingWritten, console, [&](std::span<const unsigned char> r) {
            if (!spool || write_all(spool.get(), r))
                return true;
            tell(console, path_message(input_path, "cannot be kept in a temporary file: " +
                                                       system_reason(errno, "write error")));
            return false;
        });
    if (status != kSound)
        return status;

    std::optional<StreamSource> spooled;
    if (spool) {
        if (std::fflush(spool.get()) != 0 || std::fseek(spool.get(), 0, SEEK_SET) != 0) {
            tell(console, path_message(input_path, "cannot be kept in a temporary file: " +
                                                       system_reason(errno, "write error")));
            return kTrouble;
        }
        spooled.emplace(spool.get());
    } else if (!input.rewind()) {
        tell(console, path_message(input_path, system_reason(errno, "cannot be read again")));
        return kTrouble;
    }
    ByteSource* records = &input;
    if (spooled)
        records = &*spooled;

    std::FILE* output = open_output(output_path, input.stream(), console);
    if (output == nullptr)
        return kTrouble;
    std::vector<unsigned char> words(kRecordsPerChunk * kProgramWordSize);
    errno = 0;
    status = pass_records(
        *records, input_path, kChangedMeanwhile, console, [&](std::span<const unsigned char> r) {
            const std::size_t n = words_of_records(r, words);
            if (write_all(output, {words.data(), n}))
                return true;
            tell(console, path_message(output_path, system_reason(errno, "write error")));
            return false;
        });
    // The records checked sound a moment ago: a difference now means that
    // the file changed while it was read, and the output is not to be used.
    if (status == kProblem)
        status = kTrouble;
    const bool closed = output == console.out ? std::fflush(output) == 0 : std::fclose(output) == 0;
    if (!closed && status == kSound) {
        tell(console, path_message(output_path, system_reason(errno, "write error")));
        status = kTrouble;
    }
    return status;
}

}  // namespace cvinspect
