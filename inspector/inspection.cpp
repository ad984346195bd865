// SPDX-License-Identifier: MIT
#include "inspection.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include "file_info.hpp"
#include "streams.hpp"
#include "text_format.hpp"
#include "views.hpp"

namespace cvinspect {

// Runs one inspection: inspect probes the input, looks for signs of another kind, calls the view
// for the given kind and turns errors and the problem count into an Outcome. Probed bytes wait in
// input.start, and read_input and skip_input use them up before they touch the stream, so a view
// still sees the file from its first byte. Read errors stay in the Input and write errors in the
// Report, and inspect looks at both after the view has run.
std::size_t read_input(Input& input, std::span<unsigned char> buffer) {
    const std::size_t early = std::min(buffer.size(), input.start.size());
    std::copy_n(input.start.begin(), early, buffer.begin());
    input.start = input.start.subspan(early);
    // After an error the bytes already held are still delivered, but the stream is not read again.
    if (early == buffer.size() || input.error != 0)
        return early;
    errno = 0;
    const std::size_t got =
        std::fread(buffer.data() + early, 1, buffer.size() - early, input.stream);
    // A short read without ferror is the end of the file and leaves error at 0.
    if (got < buffer.size() - early && std::ferror(input.stream) != 0)
        input.error = errno != 0 ? errno : EIO;
    return early + got;
}

std::uint64_t skip_input(Input& input, std::uint64_t count) {
    const std::uint64_t early = std::min<std::uint64_t>(count, input.start.size());
    input.start = input.start.subspan(static_cast<std::size_t>(early));
    count -= early;
    // A position of -1 sends input that cannot seek to the reading loop below.
    const std::int64_t here = input.seekable ? platform::tell_position(input.stream) : -1;
    if (here >= 0 && platform::seek_position(input.stream, 0, SEEK_END)) {
        const std::int64_t end = platform::tell_position(input.stream);
        // The distance to the end caps the skip, so the result counts bytes that exist: at
        // position 100 of a 1000-byte file, a count of UINT64_MAX gives 900.
        const std::uint64_t left = end > here ? static_cast<std::uint64_t>(end - here) : 0;
        const std::uint64_t passed = std::min(count, left);
        if (platform::seek_position(input.stream, here + static_cast<std::int64_t>(passed),
                                    SEEK_SET))
            return early + passed;
        // The position may now be at the end, so it is put back to where it was before the loop
        // reads on from there.
        std::clearerr(input.stream);
        platform::seek_position(input.stream, here, SEEK_SET);
    }
    unsigned char scratch[4096] = {};
    std::uint64_t passed = 0;
    // A count of 10000 is read as 4096, 4096 and 1808 bytes; a short read means the end or an
    // error and stops the loop.
    while (passed < count) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - passed));
        const std::size_t got = read_input(input, {scratch, want});
        passed += got;
        if (got < want)
            break;
    }
    return early + passed;
}

Input input_of(std::FILE* stream) {
    // A stream that cannot be examined counts as not seekable.
    const auto file = platform::examine_stream(stream);
    return {stream, {}, file && file->kind == platform::FileKind::regular, 0};
}

void Report::write(std::string_view text) {
    // After the first failure nothing more is written, which also preserves that failure's error
    // number.
    if (write_error_ != 0 || text.empty())
        return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size())
        write_error_ = errno != 0 ? errno : EIO;
}

void Report::problem(std::string_view what) {
    // Counted before the write, so the verdict does not depend on whether the line got out.
    ++problems_;
    std::string line;
    if (showing()) {
        line = "  problem: ";
    } else {
        line.append(inspection_.path);
        line += ": ";
    }
    line.append(what);
    line += '\n';
    write(line);
}

void Report::note(std::string_view what) {
    if (showing())
        write("  note: " + std::string(what) + "\n");
}

void Report::view(std::string_view text) {
    if (showing())
        write(text);
}

std::span<const unsigned char> take_probe(Input& input, std::span<unsigned char> probe) {
    // A second call returns the bytes still held, not a new read. They may lie in an earlier
    // caller's array, so that array has to live as long as the input is in use.
    if (input.start.empty())
        input.start = probe.first(read_input(input, probe));
    return input.start;
}

void past_the_end(const ItemsRead& read, const Range& range, std::string_view item,
                  Report& report) {
    // With from at 100 and first at 40 the line is written; with first at 100 it is not.
    if (!read.at_end || read.first >= range.from)
        return;
    report.view("  nothing from " + std::string(item) + " " + decimal(range.from) +
                " on: the file holds " + counted(read.first, item) + "\n");
}

namespace {

void view_as(Kind kind, Input& input, Report& report) {
    switch (kind) {
    case Kind::header:
        inspect_header(input, report);
        break;
    case Kind::raw:
        inspect_raw(input, report);
        break;
    case Kind::packed:
        inspect_packed(input, report);
        break;
    case Kind::words:
        inspect_words(input, report);
        break;
    case Kind::records:
        inspect_records(input, report);
        break;
    }
}

}  // namespace

Outcome inspect(Kind kind, Input& input, std::FILE* out, const Inspection& inspection) {
    Report report(out, inspection);
    // The first bytes tell whether the file is plainly of another kind;
    // check then says only that, show still shows it as it was asked.
    std::array<unsigned char, kHeaderProbeSize> probe{};
    const std::span<const unsigned char> start = take_probe(input, probe);
    // A start shorter than the probe is taken as the whole file. The probe is longer than either
    // header, so a complete header falls under this.
    const std::optional<std::string> other =
        kind == Kind::header ? std::nullopt
                             : other_kind(kind, start, start.size() < kHeaderProbeSize);
    if (!other || report.showing())
        view_as(kind, input, report);
    if (other)
        report.problem(*other);
    // The order ranks the outcomes: a read error hides a write error, and either one hides the
    // problems found.
    if (input.error != 0)
        return {Verdict::unreadable, input.error};
    if (report.write_error() != 0)
        return {Verdict::unwritable, report.write_error()};
    return {report.problems() == 0 ? Verdict::sound : Verdict::problem, 0};
}

}  // namespace cvinspect
