// SPDX-License-Identifier: MIT
#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "file_info.hpp"
#include "safe_output.hpp"
#include "streams.hpp"

namespace cvinspect {

namespace {

void say(const Console& console, const std::string& text) {
    const std::string line = "cvinspect: " + text;
    std::fwrite(line.data(), 1, line.size(), console.err);
    std::fflush(console.err);
}

}  // namespace

// The Refusal owns copies of both texts, so it outlives the caller's path while it unwinds to
// where it is told.
void refuse(std::string_view path, std::string reason, int status) {
    throw Refusal{std::string(path), std::move(reason), status};
}

void tell(const Console& console, std::string_view path, std::string_view reason) {
    say(console, std::string(path).append(": ").append(reason).append("\n"));
}

void tell(const Console& console, const Refusal& refusal) {
    if (refusal.usage)
        say(console, refusal.reason + " (see cvinspect --help)\n");
    else
        tell(console, refusal.path, refusal.reason);
}

void tell_no_memory(const Console& console, std::string_view path, std::string_view what) {
    // Without allocating: there may be no memory for a message either.
    std::fputs("cvinspect: ", console.err);
    // Written by length, since a string_view need not end in a zero byte.
    std::fwrite(path.data(), 1, path.size(), console.err);
    std::fputs(": not enough memory to ", console.err);
    std::fwrite(what.data(), 1, what.size(), console.err);
    std::fputs("\n", console.err);
    std::fflush(console.err);
}

std::string system_reason(int error, std::string_view otherwise) {
    // Callers set errno to 0 before the call they report on, so 0 here means that the library gave
    // no number, and the caller's own words stand in.
    if (error == 0)
        return std::string(otherwise);
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
}

InputFile::InputFile(std::string_view path, const Console& console)
    : stream_(console.in), console_(console) {
    // stream_ already holds console.in from the initialiser list.
    if (path == kStandardStream)
        return;
    errno = 0;
    stream_ = std::fopen(std::string(path).c_str(), "rb");
    if (stream_ == nullptr)
        throw Unreadable{{std::string(path), system_reason(errno, "cannot be opened")}};
}

InputFile::~InputFile() {
    // Standard input is only borrowed from the console and stays open.
    if (stream_ != console_.in)
        std::fclose(stream_);
}

// Leaves either direct_ or staged_.stream to be written to, and the other methods tell the two
// cases apart by whether direct_ is null.
Output::Output(const std::string& path, std::FILE* input, const Console& console)
    : name_(path == kStandardStream ? std::string(kStandardOutputName) : path), console_(console) {
    if (path == kStandardStream) {
        direct_ = console.out;
        return;
    }
    // A device, a FIFO or a folder is opened as it is (a folder then fails);
    // a regular file, or none yet, is staged.
    const auto target = platform::examine_path(path.c_str());
    // When nothing could be examined at the path, target is empty and the staged branch below
    // takes it.
    if (target && target->kind != platform::FileKind::regular) {
        errno = 0;
        // The input is examined and passed along, so the opening itself can report that both are
        // one file.
        const platform::OpenedOutput opened =
            platform::open_output_against(path.c_str(), platform::examine_stream(input));
        if (opened.opening == platform::OutputOpening::same_file)
            refuse(path, std::string(kOwnFile));
        if (opened.opening != platform::OutputOpening::opened)
            refuse(path, system_reason(errno, "cannot be opened for writing"));
        direct_ = opened.stream;
        return;
    }
    const auto in = platform::examine_stream(input);
    // Checked before the staged file is opened, because putting that in place would replace the
    // file being read.
    if (target && in && platform::same_regular_file(*target, *in))
        refuse(path, std::string(kOwnFile));
    // An existing output that could not be written is not replaced either.
    if (target) {
        errno = 0;
        // Mode "r+b" asks for write access without emptying the file, as "wb" would; the stream is
        // closed again unused, so the old contents stay until finish().
        std::FILE* writable = std::fopen(path.c_str(), "r+b");
        if (writable == nullptr)
            refuse(path, system_reason(errno, "cannot be opened for writing"));
        std::fclose(writable);
    }
    errno = 0;
    if (!platform::open_staged(path, staged_))
        refuse(path, system_reason(errno, "cannot be opened for writing"));
}

Output::~Output() {
    // finish() empties direct_ for a device or FIFO, so this closes only one that was never
    // finished.
    if (direct_ != nullptr && direct_ != console_.out)
        std::fclose(direct_);
    platform::discard(staged_);
}

void Output::write(std::span<const unsigned char> bytes) {
    errno = 0;
    if (!write_all(direct_ != nullptr ? direct_ : staged_.stream, bytes))
        refuse(name_, system_reason(errno, "write error"));
}

void Output::reserve(std::uint64_t length) const {
    if (staged_.stream != nullptr)
        platform::reserve_space(staged_.stream, length);
}

void Output::finish() {
    // Standard output is flushed but not closed, as it belongs to the console.
    if (direct_ != nullptr && direct_ == console_.out) {
        flush_standard_output(console_);
        return;
    }
    int error = 0;
    if (direct_ != nullptr) {
        // The member is emptied before its stream is handed over, so the destructor does not close
        // it again when a failure below throws.
        error = platform::finish_output(std::exchange(direct_, nullptr));
    } else {
        error = platform::finish_output(std::exchange(staged_.stream, nullptr));
        // Put in place only after the stream finished without error, so a failed write never
        // reaches the target's name.
        if (error == 0 && !platform::put_in_place(staged_))
            refuse(name_, system_reason(errno, "cannot be put in place"));
    }
    if (error != 0)
        refuse(name_, system_reason(error, "write error"));
}

void write_output(const std::string& path, std::FILE* input, std::span<const unsigned char> bytes,
                  const Console& console) {
    // If write() or finish() throws, the destructor of output discards what was staged.
    Output output(path, input, console);
    output.write(bytes);
    output.finish();
}

void flush_standard_output(const Console& console) {
    errno = 0;
    // ferror also catches an earlier write that failed although this flush succeeds; errno is then
    // still 0, and EIO stands in.
    if (std::fflush(console.out) != 0 || std::ferror(console.out) != 0)
        refuse(kStandardOutputName, system_reason(errno != 0 ? errno : EIO, "write error"));
}

bool write_all(std::FILE* stream, std::span<const unsigned char> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

int read_up_to(std::FILE* stream, std::uint64_t limit, std::vector<unsigned char>& bytes) {
    // Starts at what bytes already holds, so reading appends; limit counts those bytes too and
    // must not be smaller than them.
    for (std::size_t got = bytes.size();;) {
        const auto known = platform::examine_stream(stream);
        // One byte more than the file's length lets a single read also show the end: for 100 bytes
        // it asks for 101, gets 100 and stops. got + 1 keeps a file that has grown moving forward.
        // Other streams grow the buffer to 65536, then 196608 bytes.
        const std::uint64_t more = known && known->kind == platform::FileKind::regular
                                       ? std::max<std::uint64_t>(known->length + 1, got + 1)
                                       : 2 * got + 65536;
        bytes.resize(static_cast<std::size_t>(std::min(limit, more)));
        errno = 0;
        got += std::fread(bytes.data() + got, 1, bytes.size() - got, stream);
        const int error = std::ferror(stream) != 0 ? (errno != 0 ? errno : EIO) : 0;
        // A short read means the end or an error. Either way the unused tail is cut off and the
        // bytes that did arrive are kept.
        if (error != 0 || got < bytes.size() || got == limit) {
            bytes.resize(got);
            return error;
        }
    }
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void put_hex(std::string& text, unsigned char byte) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string hex_bytes(std::span<const unsigned char> bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ' ';
        put_hex(text, bytes[i]);
    }
    return text;
}

std::string hex4(unsigned value) {
    // Only the low 16 bits show: 0x1ABCD gives "ABCD".
    return {kHexDigits[value >> 12 & 0xF], kHexDigits[value >> 8 & 0xF],
            kHexDigits[value >> 4 & 0xF], kHexDigits[value & 0xF]};
}

std::string decimal(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    // Comparing first keeps the unsigned subtraction from wrapping: 7 in width 3 gets two blanks,
    // 1234 stays whole.
    return digits.size() < width ? digits.insert(0, width - digits.size(), ' ') : digits;
}

std::string dot_row(unsigned char packed) {
    std::string dots(8, '.');
    // The mask moves from bit 7 down, so 0xA0 gives "#.#.....".
    for (std::size_t bit = 0; bit < dots.size(); ++bit)
        dots[bit] = (packed & (0x80u >> bit)) != 0 ? '#' : dots[bit];
    return dots;
}

std::string escaped(std::span<const unsigned char> bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        // The backslash is escaped too, so a literal one cannot be taken for the start of \xHH.
        if (byte == '\\' || byte == '"') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            // Two digits follow in every case, so a newline is \x0A and the next character stays
            // separate.
            text += "\\x";
            put_hex(text, byte);
        }
    }
    return text;
}

std::string counted(std::uint64_t count, std::string_view thing) {
    return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

std::string dimensions(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace cvinspect
