// SPDX-License-Identifier: MIT
// Fuzz target: quarnel's option scanner against the C library's getopt
// (glibc) with the option string of quarnel's option letters and
// opterr 0. Every option and its value (the same pointer into the same
// argument), the error kind and option byte, and the argument index after
// each step must agree, up to the end of the options or the first error. Any
// disagreement aborts.
//
// Input: the arguments after argv[0], each ended by a NUL byte; a last piece
// without its NUL counts when it is not empty. At most eight are used.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "getopt_reference.hpp"

#if !defined(__GLIBC__)
#error "The reference is glibc's getopt, which restarts a scan when optind is set to 0."
#endif

namespace {

constexpr std::size_t kMaxArguments = 8;

[[noreturn]] void mismatch(const char* what, const std::vector<std::string>& args, int step) {
    std::fprintf(stderr, "mismatch in %s at step %d, arguments:", what, step);
    for (const std::string& arg : args) {
        std::fputs(" [", stderr);
        for (unsigned char c : arg)
            std::fprintf(stderr, c >= 0x21 && c < 0x7F ? "%c" : "\\x%02X", c);
        std::fputc(']', stderr);
    }
    std::fputc('\n', stderr);
    std::abort();
}

std::vector<std::string> cut_arguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"quarnel"};
    std::string piece;
    for (std::size_t i = 0; i < size && args.size() <= kMaxArguments; ++i) {
        if (data[i] == '\0') {
            args.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(static_cast<char>(data[i]));
        }
    }
    if (!piece.empty() && args.size() <= kMaxArguments)
        args.push_back(piece);
    return args;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = cut_arguments(data, size);
    const int argc = static_cast<int>(args.size());

    // One set of strings, two pointer arrays: getopt may reorder its own.
    std::vector<char*> ours;
    for (std::string& arg : args)
        ours.push_back(arg.data());
    ours.push_back(nullptr);
    std::vector<char*> theirs = ours;

    optind = 0;  // glibc: start a new scan, forgetting any cluster in progress
    opterr = 0;
    quarnel::ScanState state;
    for (int step = 0;; ++step) {
        const quarnel::ScanEvent event = quarnel::scan_next(argc, ours.data(), state);
        const int c = getopt(argc, theirs.data(), harness::kGetoptString);
        if (event.index != optind)
            mismatch("the argument index", args, step);
        switch (event.kind) {
        case quarnel::ScanKind::option:
            if (c != event.letter || optarg != event.value)
                mismatch("an option", args, step);
            continue;
        case quarnel::ScanKind::end:
            if (c != -1)
                mismatch("the end", args, step);
            break;
        case quarnel::ScanKind::unknown_option:
            if (c != '?' || static_cast<unsigned char>(optopt) != event.letter)
                mismatch("an unknown option", args, step);
            break;
        case quarnel::ScanKind::missing_argument:
            if (c != ':' || static_cast<unsigned char>(optopt) != event.letter)
                mismatch("a missing value", args, step);
            break;
        }
        break;
    }
    for (int i = 0; i < argc; ++i)
        if (theirs[static_cast<std::size_t>(i)] != ours[static_cast<std::size_t>(i)])
            mismatch("the order of the arguments", args, argc);
    return 0;
}
