// SPDX-License-Identifier: MIT
// The two ends that every view and check works between: a source of bytes
// read in chunks and an output of text. The views do no I/O of their own; the
// tool hands them files, the tests and the fuzz target hand them memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cvinspect {

// Bytes in chunks, from the start of a file to its end.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;
    // Fills `buffer` as far as the data goes and returns the number of bytes;
    // fewer than asked only at the end of the data or after a read error.
    virtual std::size_t read(std::span<unsigned char> buffer) = 0;
    // Passes over up to `count` bytes and returns how many there were. A
    // source that can seek does so; the default reads and drops them.
    virtual std::uint64_t skip(std::uint64_t count);
    // The system's error number of a failed read, or 0 when the data ended.
    virtual int error() const { return 0; }
};

// A source over bytes in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const unsigned char> data) : data_(data) {}
    std::size_t read(std::span<unsigned char> buffer) override {
        const std::size_t n = std::min(buffer.size(), data_.size() - at_);
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
        at_ += n;
        return n;
    }

private:
    std::span<const unsigned char> data_;
    std::size_t at_ = 0;
};

// Where a view's text goes.
class TextOutput {
public:
    TextOutput() = default;
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    virtual ~TextOutput() = default;
    virtual void write(std::string_view text) = 0;
};

// Text gathered in memory.
class StringOutput final : public TextOutput {
public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

inline std::uint64_t ByteSource::skip(std::uint64_t count) {
    unsigned char scratch[4096] = {};
    std::uint64_t passed = 0;
    while (passed < count) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - passed));
        const std::size_t got = read({scratch, want});
        passed += got;
        if (got < want)
            break;
    }
    return passed;
}

}  // namespace cvinspect
