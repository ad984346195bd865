// SPDX-License-Identifier: MIT
// End-to-end tests of quarnel: each case starts the built program with an
// exact argument vector in a fresh directory and checks the exit status, the
// bytes on standard error, an empty standard output and the header files left
// behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "system_helpers.hpp"

namespace fs = std::filesystem;
using harness::Bytes;
using namespace std::string_literals;

namespace {

const char* const kPatternName = "ptn777hdr.bin";
const char* const kProgramName = "bin777hdr.bin";
const Bytes kUsage = "usage: quarnel [-b <bent pattern>] [-A KeyMapA] [-B KeyMapB] Title\n";

Bytes parameter_error(const Bytes& value) {
    return "parameter error!(" + value + ")\n";
}
Bytes unknown_option(const Bytes& letter) {
    return "quarnel: unknown option -- " + letter + "\n" + kUsage;
}
Bytes missing_value(const Bytes& letter) {
    return "quarnel: option requires an argument -- " + letter + "\n" + kUsage;
}

// The expected headers, built here from the documented default bytes.
Bytes overlay(Bytes image, std::size_t offset, const Bytes& value) {
    return image.replace(offset, value.size(), value);
}

Bytes pattern_header(const Bytes& bent = "") {
    Bytes image = harness::bytes({0x2A, 0x43, 0x61, 0x73, 0x73, 0x65, 0x74, 0x74, 0x65, 0x56,
                                  0x69, 0x73, 0x69, 0x6F, 0x6E, 0x2A, 0x30, 0x30, 0x30, 0x30});
    image += Bytes(12, '\0') + "\xFF" + Bytes(15, '\0');
    return overlay(image, 32, bent);
}

Bytes program_header(const Bytes& keymap_a = "", const Bytes& keymap_b = "",
                     const Bytes& title = "") {
    Bytes image = harness::bytes({0x5F, 0x43, 0x61, 0x73, 0x73, 0x65, 0x74, 0x74, 0x65, 0x56,
                                  0x69, 0x73, 0x69, 0x6F, 0x6E, 0x5F, 0x30, 0x30, 0x30, 0x31});
    image += Bytes(12, '\0') + harness::bytes({0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00});
    image += Bytes(216, '\0');
    return overlay(overlay(overlay(image, 24, keymap_a), 32, keymap_b), 40, title);
}

struct Expected {
    int status;
    Bytes err;
    std::optional<Bytes> pattern;  // absent: no such file afterwards
    std::optional<Bytes> program;
};

Expected written(const Bytes& pattern, const Bytes& program) {
    return {0, "", pattern, program};
}
Expected refused(const Bytes& err) {
    return {255, err, std::nullopt, std::nullopt};
}
// Written with only the title "T" and the given fields changed.
Expected defaults_with(const Bytes& bent, const Bytes& keymap_a = "", const Bytes& keymap_b = "") {
    return written(pattern_header(bent), program_header(keymap_a, keymap_b, "T"));
}

harness::RunResult run_in(const harness::TempDir& dir, const std::vector<std::string>& argv,
                          const harness::ChildSetup& setup = {}) {
    return harness::run(TOOL_PATH, argv, {dir.path(), std::nullopt}, setup);
}

// Runs quarnel in a fresh directory with `argv` (argv[0] included).
void check(const std::vector<std::string>& argv, const Expected& want) {
    SCOPED_TRACE(testing::PrintToString(argv));
    harness::TempDir dir;
    harness::RunResult got = run_in(dir, argv);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.out, "");
    EXPECT_SAME_BYTES(harness::read_file(dir / kPatternName), want.pattern);
    EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName), want.program);
}

struct Case {
    std::vector<std::string> args;  // after the program name "quarnel"
    Expected want;
};

void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::vector<std::string> argv{"quarnel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        check(argv, c.want);
    }
}

TEST(Quarnel, CommandLineShapes) {
    const Bytes title300(300, 'x');
    check_table({
        {{}, refused(kUsage)},
        {{"-b", "12"}, refused(kUsage)},
        {{"T", "U"}, refused(kUsage)},
        {{"T", "-b", "12"}, refused(kUsage)},
        {{"-b", "12", "34", "T"}, refused(kUsage)},
        {{"-", "T"}, refused(kUsage)},
        {{"-b", "12", "--"}, refused(kUsage)},
        {{"T"}, defaults_with("")},
        {{"--", "-T"}, written(pattern_header(), program_header("", "", "-T"))},
        {{"--", "--"}, written(pattern_header(), program_header("", "", "--"))},
        {{"-"}, written(pattern_header(), program_header("", "", "-"))},
        {{"--help"}, refused(unknown_option("-"))},
        {{"-x", "T"}, refused(unknown_option("x"))},
        {{"-xb", "12", "T"}, refused(unknown_option("x"))},
        {{"-:", "T"}, refused(unknown_option(":"))},
        {{"-b"}, refused(missing_value("b"))},
        {{"-A", "01", "-B"}, refused(missing_value("B"))},
        {{"-bAB", "T"}, defaults_with("\xAB")},
        {{"-b", "AB", "T"}, defaults_with("\xAB")},
        {{"-Ab", "T"}, refused(parameter_error("b"))},
        {{"-A", "-b", "T"}, defaults_with("", "\xF5")},
        {{"-A", "zz", "-b", "11", "-A", "01", "-b", "22", "T"}, defaults_with("\x22", "\x01")},
        {{"-b", "", "T"}, refused(parameter_error(""))},
        {{"-B", "   ", "T"}, refused(parameter_error("   "))},
        {{"-b", "%s%n", "T"}, refused(parameter_error("%s%n"))},
        {{"-B", "q", "-A", "r", "-b", "s", "T"}, refused(parameter_error("s"))},
        {{"-B", "q", "-A", "r", "T"}, refused(parameter_error("r"))},
        {{"-B", "q", title300}, refused(parameter_error("q"))},
    });
}

// On Windows the program name is whatever the starting process wrote at the
// head of the command line, and argument bytes of 0x80 or more pass through
// the code page on the way in: these cases belong to POSIX systems
// (SKIP_ON_WINDOWS).

TEST(Quarnel, ProgramNameInDiagnostics) {
    SKIP_ON_WINDOWS("the program name is chosen by the starting process");
    check({"my-quarnel", "-x", "T"}, refused("my-quarnel: unknown option -- x\n" + kUsage));
    check({"./bin/q", "-A"}, refused("./bin/q: option requires an argument -- A\n" + kUsage));
}

TEST(Quarnel, NoProgramNameAtAll) {
    SKIP_ON_WINDOWS("the program name is chosen by the starting process");
    SKIP_UNDER_EMULATOR("the emulator always passes a program name");
    check({}, refused(kUsage));
}

// Bytes of 0x80 or more reach the diagnostics and the title unchanged.
TEST(Quarnel, NonAsciiArgumentBytes) {
    SKIP_ON_WINDOWS("arguments pass through the code page");
    const Bytes wide = [] {  // 72 three-byte characters: 216 bytes
        Bytes text;
        for (int i = 0; i < 72; ++i)
            text += "\xE3\x81\x82";
        return text;
    }();
    check_table({
        {{"-\xe9", "T"}, refused(unknown_option("\xe9"))},
        {{"-B", "\xe9\xe9", "T"}, refused(parameter_error("\xe9\xe9"))},
        {{wide}, written(pattern_header(), program_header("", "", wide))},
        {{wide + "a"}, refused(parameter_error(wide + "a"))},
        {{"-b", "12", "-B", "34", "\xE3\x82\xAB\xE3\x82\xBB"},
         written(pattern_header("\x12"), program_header("", "\x34", "\xE3\x82\xAB\xE3\x82\xBB"))},
    });
}

struct ListCase {
    char option;
    Bytes text;
    std::optional<Bytes> value;  // absent: malformed
};

TEST(Quarnel, HexLists) {
    const ListCase cases[] = {
        {'b', "12 ab", "\x12\xAB"},
        {'b', "12AB", "\x12\xAB"},
        {'b', "12  AB", "\x12\xAB"},
        {'b', "  12 AB  ", "\x12\xAB"},
        {'b', "12\t34\n56\v78\f9A\rBC", "\x12\x34\x56\x78\x9A\xBC"},
        {'b', "\t5", "\x05"},
        {'b', "0x41", harness::bytes({0x00, 0x41})},
        {'b', "0x", harness::bytes({0x00})},
        {'b', "+F -1 -F", "\x0F\xFF\xF1"},
        {'b', "000102030405060708090A0B0C0D0E0F",
         "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"s},
        {'b', "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10",
         "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"s},
        {'b', "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF zz", Bytes(16, '\xFF')},
        {'A', "01 02 03 04 05 06 07 08 zz", "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {'B', "1112131415161718 1", "\x11\x12\x13\x14\x15\x16\x17\x18"},
        {'b', "1", std::nullopt},
        {'b', "123", std::nullopt},
        {'b', "1 2", std::nullopt},
        {'b', "12\t", std::nullopt},
        {'A', "12\r", std::nullopt},
        {'B', "12\n", std::nullopt},
        {'b', "+", std::nullopt},
        {'b', "- 1", std::nullopt},
        {'b', "0X4", std::nullopt},
        {'b', "1:", std::nullopt},  // the characters from ':' to '@' lie between '9' and 'A'
        {'A', "9@", std::nullopt},
        {'B', ";0", std::nullopt},
        {'A', "00 01 02 03 04 05 06 zz", std::nullopt},
    };
    for (const ListCase& c : cases) {
        const Bytes value = c.value.value_or("");
        const Expected want = !c.value          ? refused(parameter_error(c.text))
                              : c.option == 'b' ? defaults_with(value)
                              : c.option == 'A' ? defaults_with("", value)
                                                : defaults_with("", "", value);
        check({"quarnel", std::string("-") + c.option, c.text, "T"}, want);
    }
}

TEST(Quarnel, Overlays) {
    check_table({
        {{""}, written(pattern_header(), program_header())},
        {{"-b", "00", "*"}, written(pattern_header("\x00"s), program_header("", "", "*"))},
        {{"-b", "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", "T"},
         defaults_with("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10")},
        {{"-B", "FF", "T"}, defaults_with("", "", "\xFF")},
        {{"-B", "01 02 03", "T"}, defaults_with("", "", "\x01\x02\x03")},
        {{"-A", "01 02 03 04 05 06 07 08", "-B", "F0 F1 F2 F3 F4 F5 F6 F7", "T"},
         defaults_with("", "\x01\x02\x03\x04\x05\x06\x07\x08", "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7")},
        {{"-b", "12 34", "-A", "01", "AB"},
         written(pattern_header("\x12\x34"), program_header("\x01", "", "AB"))},
    });
}

TEST(Quarnel, TitleLengthCountsBytes) {
    const Bytes longest = Bytes(215, 't') + "Z";
    check_table({
        {{longest}, written(pattern_header(), program_header("", "", longest))},
        {{longest + "Z"}, refused(parameter_error(longest + "Z"))},
    });
}

// Headers left by an earlier run, longer than the real ones.
const Bytes kOldPattern = Bytes(300, '\xEE');
const Bytes kOldProgram = Bytes(300, '\xDD');

void seed_old_headers(const harness::TempDir& dir) {
    harness::write_file(dir / kPatternName, kOldPattern);
    harness::write_file(dir / kProgramName, kOldProgram);
}

TEST(Quarnel, RefusedRunLeavesEarlierHeadersUnchanged) {
    const std::vector<std::string> argvs[] = {
        {"quarnel", "T", "U"},
        {"quarnel", "-x", "T"},
        {"quarnel", "-A", "1", "T"},
        {"quarnel", Bytes(217, 't')},
    };
    for (const auto& argv : argvs) {
        SCOPED_TRACE(testing::PrintToString(argv));
        harness::TempDir dir;
        seed_old_headers(dir);
        harness::RunResult got = run_in(dir, argv);
        EXPECT_EQ(got.status, 255);
        EXPECT_SAME_BYTES(harness::read_file(dir / kPatternName), kOldPattern);
        EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName), kOldProgram);
    }
}

TEST(Quarnel, EarlierHeadersAreTruncatedAndRewritten) {
    harness::TempDir dir;
    seed_old_headers(dir);
    harness::RunResult got = run_in(dir, {"quarnel", "-b", "12", "T"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_SAME_BYTES(harness::read_file(dir / kPatternName), pattern_header("\x12"));
    EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName), program_header("", "", "T"));
}

// A header name that cannot be opened (a directory, even for root) or whose
// writes fail (a symbolic link to /dev/full, where only the flush at the close
// meets the full disk). The other header holds an earlier run's bytes.
struct FailureCase {
    const char* blocked;  // the header name made unusable
    Bytes err;
    Bytes other_after;  // the other header afterwards
};

void check_file_failures(bool directory, const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.blocked) + (directory ? " directory" : " to /dev/full"));
        harness::TempDir dir;
        const bool pattern_blocked = c.blocked == kPatternName;
        const char* other = pattern_blocked ? kProgramName : kPatternName;
        harness::write_file(dir / other, pattern_blocked ? kOldProgram : kOldPattern);
        if (directory)
            fs::create_directory(dir / c.blocked);
        else
            fs::create_symlink("/dev/full", dir / c.blocked);

        harness::RunResult got = run_in(dir, {"quarnel", "T"});
        EXPECT_EQ(got.status, 255);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out, "");
        EXPECT_SAME_BYTES(harness::read_file(dir / other), c.other_after);
        EXPECT_TRUE(directory ? fs::is_directory(dir / c.blocked)
                              : fs::is_symlink(dir / c.blocked));
    }
}

TEST(Quarnel, HeaderThatCannotBeOpened) {
    check_file_failures(true,
                        {
                            {kPatternName, "file open error!(ptn777hdr.bin)\n", kOldProgram},
                            {kProgramName, "file open error!(bin777hdr.bin)\n", pattern_header()},
                        });
}

TEST(Quarnel, HeaderWriteFailingAtTheClose) {
    SKIP_ON_WINDOWS("there is no /dev/full to link to");
    check_file_failures(false,
                        {
                            {kPatternName, "file write error!(ptn777hdr.bin)\n", kOldProgram},
                            {kProgramName, "file write error!(bin777hdr.bin)\n", pattern_header()},
                        });
}

// Both names of one existing file, by a hard or a symbolic link either way:
// nothing is written, and the program header's name is reported. A dangling
// link shows only once the pattern header is written: the file it made is
// then not emptied for the program header.
TEST(Quarnel, TwoHeaderNamesOfOneFile) {
    const Bytes old_bytes(300, '\xEE');
    const Bytes refusal = "file open error!(bin777hdr.bin)\n";
    struct LinkCase {
        const char* what;
        const char* target;  // holds the earlier bytes, unless `dangling`
        const char* link;
        bool symbolic;
        bool dangling;
    };
    std::vector<LinkCase> cases = {
        {"program header hard-linked to the pattern header", kPatternName, kProgramName, false,
         false},
    };
    // Symbolic links need privileges on Windows.
    if (!harness::kOnWindows)
        cases.insert(cases.end(), {
                                      {"program header linked to the pattern header", kPatternName,
                                       kProgramName, true, false},
                                      {"pattern header linked to the program header", kProgramName,
                                       kPatternName, true, false},
                                      {"program header linked to a pattern header not there yet",
                                       kPatternName, kProgramName, true, true},
                                      {"pattern header linked to a program header not there yet",
                                       kProgramName, kPatternName, true, true},
                                  });
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        harness::TempDir dir;
        if (!c.dangling)
            harness::write_file(dir / c.target, old_bytes);
        if (c.symbolic)
            fs::create_symlink(c.target, dir / c.link);
        else
            fs::create_hard_link(dir / c.target, dir / c.link);
        const harness::RunResult got = run_in(dir, {"quarnel", "T"});
        EXPECT_EQ(got.status, 255);
        EXPECT_EQ(got.err, refusal);
        EXPECT_EQ(got.out, "");
        // The one file, through either name: untouched, or the new pattern
        // header where the pattern header's write made it.
        const Bytes left = c.dangling ? pattern_header() : old_bytes;
        EXPECT_SAME_BYTES(harness::read_file(dir / c.target), std::optional<Bytes>(left));
        EXPECT_SAME_BYTES(harness::read_file(dir / c.link), std::optional<Bytes>(left));
        EXPECT_EQ(fs::is_symlink(dir / c.link), c.symbolic);
    }
}

// A write past the file-size limit is a write error like any other, not
// the end of the tool by SIGXFSZ: with no room at all the pattern header is
// left empty, with 100 bytes the program header holds its first 100 bytes.
TEST(Quarnel, WritePastTheFileSizeLimitIsAWriteError) {
    SKIP_ON_WINDOWS("there is no file-size limit");
    struct LimitCase {
        std::uint64_t limit;
        Bytes err;
        std::optional<Bytes> pattern, program;
    };
    const LimitCase cases[] = {
        {0, "file write error!(ptn777hdr.bin)\n", "", std::nullopt},
        {100, "file write error!(bin777hdr.bin)\n", pattern_header(),
         program_header("", "", "T").substr(0, 100)},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " bytes allowed");
        harness::TempDir dir;
        harness::ChildSetup setup;
        setup.file_size_limit = c.limit;
        const harness::RunResult got = run_in(dir, {"quarnel", "T"}, setup);
        EXPECT_EQ(got.status, 255);
        EXPECT_EQ(got.err, c.err);
        EXPECT_SAME_BYTES(harness::read_file(dir / kPatternName), c.pattern);
        EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName), c.program);
    }
}

// Started with standard input closed, quarnel leaves standard error alone:
// its message arrives there, and a run that succeeds writes both headers.
TEST(Quarnel, OnlyStandardInputClosedLeavesStandardErrorAlone) {
    SKIP_ON_WINDOWS("the C runtime keeps descriptors 0 to 2 for the standard streams");
    harness::ChildSetup setup;
    setup.closed_descriptors = {0};
    harness::TempDir dir;
    const harness::RunResult unknown = run_in(dir, {"quarnel", "-x", "T"}, setup);
    EXPECT_EQ(unknown.status, 255);
    EXPECT_EQ(unknown.err, unknown_option("x"));
    const harness::RunResult wrote = run_in(dir, {"quarnel", "T"}, setup);
    EXPECT_EQ(wrote.status, 0);
    EXPECT_EQ(wrote.err, "");
    EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName),
                      std::optional<Bytes>(program_header("", "", "T")));
}

// Under a file-size limit and with all three standard descriptors closed, a
// write past the limit is still a write error (status 255, the program
// header cut at the limit), not the end of quarnel by SIGXFSZ.
TEST(Quarnel, FileSizeLimitWithClosedDescriptorsIsAWriteError) {
    SKIP_ON_WINDOWS("there is no file-size limit");
    harness::TempDir dir;
    harness::ChildSetup setup;
    setup.closed_descriptors = {0, 1, 2};
    setup.file_size_limit = 100;
    const harness::RunResult got = run_in(dir, {"quarnel", "T"}, setup);
    EXPECT_EQ(got.status, 255);
    EXPECT_SAME_BYTES(harness::read_file(dir / kPatternName),
                      std::optional<Bytes>(pattern_header()));
    EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName),
                      std::optional<Bytes>(program_header("", "", "T").substr(0, 100)));
}

// Both new headers get the mode that fopen gives a new file: readable and
// writable by all, less the process's mask (the bits themselves, since the
// tests may run as root, whom no mode keeps out).
TEST(Quarnel, NewHeadersAreReadableAndWritableLessTheMask) {
    SKIP_ON_WINDOWS("there is no file mode creation mask");
    for (const harness::MaskedMode& c : harness::kNewFileModes) {
        SCOPED_TRACE(c.mask);
        harness::TempDir dir;
        harness::ChildSetup setup;
        setup.file_mode_mask = c.mask;
        EXPECT_EQ(run_in(dir, {"quarnel", "T"}, setup).status, 0);
        EXPECT_EQ(fs::status(dir / kPatternName).permissions() & fs::perms::mask, c.mode);
        EXPECT_EQ(fs::status(dir / kProgramName).permissions() & fs::perms::mask, c.mode);
    }
}

// Started with its standard descriptors closed, quarnel writes both headers
// as ever: neither lands on a descriptor that a message would reach.
TEST(Quarnel, ClosedStandardDescriptorsChangeNothing) {
    SKIP_ON_WINDOWS("the C runtime keeps descriptors 0 to 2 for the standard streams");
    harness::TempDir dir;
    harness::ChildSetup setup;
    setup.closed_descriptors = {0, 1, 2};
    const harness::RunResult got = run_in(dir, {"quarnel", "-b", "12", "T"}, setup);
    EXPECT_EQ(got.status, 0);
    EXPECT_SAME_BYTES(harness::read_file(dir / kPatternName),
                      std::optional<Bytes>(pattern_header("\x12")));
    EXPECT_SAME_BYTES(harness::read_file(dir / kProgramName),
                      std::optional<Bytes>(program_header("", "", "T")));
}

}  // namespace
