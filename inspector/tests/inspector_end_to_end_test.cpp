// SPDX-License-Identifier: MIT
// cvinspect runs as built, on files that the real quarnel, lumbrisoke and
// dravelot make: exact argument vectors, exit status, the bytes on standard
// output and standard error, and the files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "system_helpers.hpp"

namespace {

namespace fs = std::filesystem;
using harness::Bytes;

struct Outcome {
    int status;
    Bytes out;
    Bytes err;
};

Outcome run_tool(const char* path, const char* name, const fs::path& cwd,
                 const std::vector<std::string>& args, std::optional<Bytes> in = std::nullopt) {
    std::vector<std::string> argv = {name};
    argv.insert(argv.end(), args.begin(), args.end());
    const harness::RunResult result = harness::run(path, argv, {cwd, std::move(in)});
    return {result.status, result.out, result.err};
}

Outcome cvinspect(const fs::path& cwd, const std::vector<std::string>& args,
                  std::optional<Bytes> in = std::nullopt) {
    return run_tool(CVINSPECT_PATH, "cvinspect", cwd, args, std::move(in));
}

// One of the other tools, which must succeed silently.
void make_with(const char* path, const char* name, const fs::path& cwd,
               const std::vector<std::string>& args) {
    const Outcome made = run_tool(path, name, cwd, args);
    ASSERT_EQ(made.status, 0) << name << ": " << made.err;
    ASSERT_EQ(made.err, "");
}

void expect_run(const Outcome& run, int status, const Bytes& out, const Bytes& err) {
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
}

// The file that `tool` makes of `input` (in.bin, out.bin in `dir`).
Bytes converted(const char* path, const char* name, const harness::TempDir& dir,
                const Bytes& input) {
    harness::write_file(dir / "in.bin", input);
    make_with(path, name, dir.path(), {"in.bin", "out.bin"});
    return harness::read_file(dir / "out.bin").value_or("");
}

// The rows of dots of a pattern view, one after another.
std::string dot_rows(const std::string& view) {
    std::string rows;
    for (std::size_t at = 0; at < view.size();) {
        const std::size_t end = std::min(view.find('\n', at), view.size());
        const std::string line = view.substr(at, end - at);
        if (line.size() >= 21 && line.find_first_not_of("#.", 13) >= 21)
            rows += line.substr(13, 8);
        at = end + 1;
    }
    return rows;
}

// Record n's word as the view shows it: four hex digits, high byte first.
std::string hex_word(const Bytes& records, std::size_t n) {
    return harness::hex(records.substr(n * 4 + 3, 1)) + harness::hex(records.substr(n * 4 + 2, 1));
}

constexpr const char* kNotAHeader =
    ": not a header file: give its kind with --as KIND (header, raw, packed, words, records)\n";

TEST(Cvinspect, HelpAndVersionOnStandardOutput) {
    harness::TempDir dir;
    for (const char* help : {"--help", "-h"}) {
        const Outcome run = cvinspect(dir.path(), {help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: cvinspect SUBCOMMAND", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    expect_run(cvinspect(dir.path(), {"--version"}), 0, "cvinspect " CVT_VERSION "\n", "");
}

TEST(Cvinspect, UsageErrorsOpenNothing) {
    harness::TempDir dir;
    const std::pair<std::vector<std::string>, Bytes> cases[] = {
        {{}, "no subcommand given"},
        {{"inspect", "x"}, "unknown subcommand 'inspect'"},
        {{"show"}, "usage: cvinspect show FILE..."},
        {{"show", "--as", "picture", "missing.bin"},
         "unknown kind 'picture' for --as: the kinds are header, raw, packed, words, records"},
        {{"show", "--count", "ten", "-a", "raw", "missing.bin"},
         "--count takes a number, not 'ten'"},
        {{"check", "-q", "missing.bin"}, "unknown option -q"},
        {{"words", "missing.bin"}, "usage: cvinspect words RECORDS WORDS"},
    };
    for (const auto& [args, reason] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(cvinspect(dir.path(), args), 2, "",
                   "cvinspect: " + reason + " (see cvinspect --help)\n");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Cvinspect, TheHeaderToolsFilesAreShownAndSound) {
    harness::TempDir dir;
    make_with(QUARNEL_PATH, "quarnel", dir.path(),
              {"-b", "FF 81 81 FF", "-A", "01 02 04 08", "\x82\xB1 GAME"});
    const Outcome shown = cvinspect(dir.path(), {"show", "ptn777hdr.bin"});
    expect_run(shown, 0,
               "ptn777hdr.bin: pattern header (48 bytes)\n"
               "    0  magic         2A 43 61 73 73 65 74 74 65 56 69 73 69 6F 6E 2A\n"
               "   16                30 30 30 30  \"*CassetteVision*0000\"\n"
               "   20  zero          00 00 00 00 00 00 00 00 00 00 00 00\n"
               "   32  bent pattern  FF 81 81 FF 00 00 00 00 00 00 00 00 00 00 00 00  (given)\n",
               "");
    const Outcome program = cvinspect(dir.path(), {"show", "bin777hdr.bin"});
    EXPECT_EQ(program.status, 0);
    EXPECT_NE(program.out.find("\n   24  KeyMapA       01 02 04 08 00 00 00 00  (given)\n"
                               "   32  KeyMapB       40 20 10 08 04 02 01 00  (default)\n"
                               "   40  title         82 B1 20 47 41 4D 45 00"),
              std::string::npos)
        << program.out;
    EXPECT_NE(program.out.find("\n       title: 7 bytes \"\\x82\\xB1 GAME\"\n"), std::string::npos);
    // Known by size and magic whatever their names, from a file or from -.
    fs::rename(dir / "bin777hdr.bin", dir / "renamed");
    expect_run(cvinspect(dir.path(), {"check", "ptn777hdr.bin", "renamed"}), 0, "", "");
    expect_run(
        cvinspect(dir.path(), {"check", "-"}, harness::read_file(dir / "renamed").value_or("")), 0,
        "", "");
}

TEST(Cvinspect, TheConvertersFilesAreSound) {
    harness::TempDir dir;
    const Bytes raw = harness::sample_bytes(616 * 3 + 11 * 5, 11);
    const Bytes packed = converted(LUMBRISOKE_PATH, "lumbrisoke", dir, raw);
    const Bytes words = harness::sample_bytes(std::size_t{2} * 127 * 3, 12);
    const Bytes records = converted(DRAVELOT_PATH, "dravelot", dir, words);
    const std::pair<const char*, Bytes> files[] = {
        {"raw", raw}, {"packed", packed}, {"words", words}, {"records", records}};
    for (const auto& [kind, bytes] : files) {
        SCOPED_TRACE(kind);
        harness::write_file(dir / "file", bytes);
        expect_run(cvinspect(dir.path(), {"check", "--as", kind, "file"}), 0, "", "");
        const Outcome shown = cvinspect(dir.path(), {"show", "file", "-a", kind});
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.err, "");
        // Without --as a data file is refused, from a path or from -.
        expect_run(cvinspect(dir.path(), {"check", "file"}), 2, "",
                   std::string("cvinspect: file") + kNotAHeader);
        expect_run(cvinspect(dir.path(), {"show", "-"}, bytes), 2, "",
                   std::string("cvinspect: -") + kNotAHeader);
    }
    // The rows of the raw file are the bytes of the packed one, in order.
    harness::write_file(dir / "raw", raw);
    harness::write_file(dir / "packed", packed);
    const std::string raw_rows =
        dot_rows(cvinspect(dir.path(), {"show", "--as", "raw", "raw"}).out);
    EXPECT_EQ(raw_rows.size(), packed.size() * 8);
    EXPECT_EQ(raw_rows, dot_rows(cvinspect(dir.path(), {"show", "--as", "packed", "packed"}).out));
}

TEST(Cvinspect, EachProblemThatCheckReports) {
    harness::TempDir dir;
    make_with(QUARNEL_PATH, "quarnel", dir.path(), {"T"});
    Bytes pattern = harness::read_file(dir / "ptn777hdr.bin").value_or("");
    pattern[25] = '\x07';
    Bytes records = converted(DRAVELOT_PATH, "dravelot", dir, harness::sample_bytes(400, 13));
    records[4 * 150 + 1] = '\x05';
    struct Case {
        std::vector<std::string> args;
        Bytes file;
        Bytes out;
    };
    const Case cases[] = {
        {{"check", "f"}, pattern, "f: offset 25: byte 07 where the header always holds 00\n"},
        {{"check", "--as", "header", "f"},
         pattern.substr(0, 47),
         "f: size 47 bytes, expected 48 for a pattern header\n"
         "f: offset 25: byte 07 where the header always holds 00\n"},
        {{"check", "--as", "records", "f"},
         records,
         "f: record 150 (offset 600): address 05EB, expected 00EB\n"},
        {{"check", "--as", "records", "f"},
         records.substr(0, 4 * 3 + 2),
         "f: length 14 is not a multiple of 4: 2 bytes at offset 12 after the last whole "
         "record\n"},
        {{"check", "--as", "words", "f"},
         "\x01\x02\x03",
         "f: length 3 is not a multiple of 2: 1 byte at offset 2 after the last whole word\n"},
        {{"check", "--as", "raw", "f"},
         Bytes(11 * 2 + 10, '\x01'),
         "f: offset 22: 10 bytes at the end, not a whole record of 11 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        harness::write_file(dir / "f", c.file);
        expect_run(cvinspect(dir.path(), c.args), 1, c.out, "");
        // show marks the same problem in its view, with the same status.
        std::vector<std::string> show_args = c.args;
        show_args[0] = "show";
        const Outcome shown = cvinspect(dir.path(), show_args);
        EXPECT_EQ(shown.status, 1);
        EXPECT_NE(shown.out.find("  problem: "), std::string::npos) << shown.out;
        // From standard input too.
        std::vector<std::string> piped = c.args;
        piped.back() = "-";
        const Outcome from_stdin = cvinspect(dir.path(), piped, c.file);
        EXPECT_EQ(from_stdin.status, 1);
        std::string expected;
        for (std::size_t at = 0; at < c.out.size(); at = c.out.find('\n', at) + 1) {
            expected += '-';
            expected += c.out.substr(at + 1, c.out.find('\n', at) - at);
        }
        EXPECT_EQ(from_stdin.out, expected);
    }
}

// One run checks a whole image: the two headers, known by their size and
// magic, beside the data files given --as; and each file given --as that
// plainly is a header is read as one.
TEST(Cvinspect, OneRunChecksAWholeImage) {
    harness::TempDir dir;
    make_with(QUARNEL_PATH, "quarnel", dir.path(), {"-b", "FF 81", "T"});
    harness::write_file(dir / "p.raw", harness::sample_bytes(616, 53));
    make_with(LUMBRISOKE_PATH, "lumbrisoke", dir.path(), {"p.raw", "p.packed"});
    expect_run(cvinspect(dir.path(),
                         {"check", "ptn777hdr.bin", "bin777hdr.bin", "--as", "packed", "p.packed"}),
               0, "", "");
    fs::copy_file(dir / "ptn777hdr.bin", dir / "renamed");
    expect_run(cvinspect(dir.path(), {"check", "--as", "raw", "renamed", "p.raw"}), 0, "", "");
    const Outcome shown = cvinspect(dir.path(), {"show", "--as", "words", "renamed"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.substr(0, 35), "renamed: pattern header (48 bytes)\n");
    // A header cut short is no longer plainly one: --as holds.
    harness::write_file(dir / "cut", harness::read_file(dir / "bin777hdr.bin")->substr(0, 255));
    EXPECT_EQ(cvinspect(dir.path(), {"check", "--as", "words", "cut"}).status, 1);
}

// The recipe of a blank sheet: a file of clear records drawn, read back as
// those records.
TEST(Cvinspect, ABlankSheetOfNRecords) {
    SKIP_ON_WINDOWS("the recipe is a POSIX shell's");
    harness::TempDir dir;
    const harness::RunResult drawn =
        harness::run_shell("head -c 98 /dev/zero | $TOOL render --as packed - blank.png && "
                           "$TOOL import blank.png blank.raw",
                           CVINSPECT_PATH, {dir.path(), {}});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_SAME_BYTES(harness::read_file(dir / "blank.raw"),
                      std::optional<Bytes>(Bytes(1232, '\0')));
}

TEST(Cvinspect, FilesThatCannotBeRead) {
    harness::TempDir dir;
    make_with(QUARNEL_PATH, "quarnel", dir.path(), {"T"});
    // The files that can be read are still checked; the status is the worst.
    expect_run(cvinspect(dir.path(), {"check", "missing.bin", "ptn777hdr.bin", "--as", "words"}), 2,
               "", "cvinspect: missing.bin: No such file or directory\n");
    expect_run(cvinspect(dir.path(), {"check", "-a", "header", "", "bin777hdr.bin"}), 2, "",
               "cvinspect: : No such file or directory\n");
    SKIP_ON_WINDOWS("a directory cannot be opened as a file there");
    fs::create_directory(dir / "folder");
    expect_run(cvinspect(dir.path(), {"check", "--as", "records", "folder"}), 2, "",
               "cvinspect: folder: Is a directory\n");
}

TEST(Cvinspect, APartOfALargeFile) {
    harness::TempDir dir;
    const Bytes records =
        converted(DRAVELOT_PATH, "dravelot", dir, harness::sample_bytes(1 << 20, 14));
    harness::write_file(dir / "r", records);
    for (const char* file : {"r", "-"}) {
        const Outcome shown = cvinspect(
            dir.path(), {"show", "-a", "records", "--from", "32512", "-n", "2", file}, records);
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.out.substr(shown.out.find('\n', shown.out.find("record  ")) + 1),
                  "       32512     0000     0     0  " + hex_word(records, 32512) + "\n" +
                      "       32513     0001     0     1  " + hex_word(records, 32513) + "\n");
    }
    // From past the end: the heading and where the file ends, and no problem.
    const Outcome past =
        cvinspect(dir.path(), {"show", "-a", "records", "--from", "999999999", "r"});
    EXPECT_EQ(past.status, 0);
    EXPECT_EQ(past.out, "r: program record file\n      record  address  page  step  word\n"
                        "  nothing from record 999999999 on: the file holds 524288 records\n");
    // Checked whole: many cycles of addresses, in chunks that start inside
    // a cycle; a wrong address in any of them is found where it is.
    expect_run(cvinspect(dir.path(), {"check", "-a", "records", "r"}), 0, "", "");
    Bytes wrong = records;
    for (const std::size_t record : {std::size_t{40000}, std::size_t{500001}})
        wrong[record * 4] = static_cast<char>(wrong[record * 4] ^ 0x40);
    harness::write_file(dir / "wrong", wrong);
    const Outcome checked = cvinspect(dir.path(), {"check", "-a", "records", "wrong"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out.substr(0, checked.out.find(':', 7)),
              "wrong: record 40000 (offset 160000)");
    EXPECT_NE(checked.out.find("\nwrong: record 500001 (offset 2000004): address "),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2);
}

// From past the end of a pattern file, and from the second of two files,
// the second standard input.
TEST(Cvinspect, WhereAPartStartsPastTheEnd) {
    harness::TempDir dir;
    const Bytes raw = harness::sample_bytes(1270, 15);
    harness::write_file(dir / "raw", raw);
    harness::write_file(dir / "packed", converted(LUMBRISOKE_PATH, "lumbrisoke", dir, raw));
    expect_run(cvinspect(dir.path(), {"show", "-a", "raw", "--from", "1000", "raw"}), 1,
               "raw: raw pattern file\n"
               "  nothing from record 1000 on: the file holds 115 records\n"
               "  problem: offset 1265: 5 bytes at the end, not a whole record of 11 bytes\n"
               "  end at offset 1270: packs to 101 bytes\n",
               "");
    expect_run(cvinspect(dir.path(), {"show", "-a", "packed", "-f", "1000", "packed"}), 0,
               "packed: packed pattern file\n"
               "  nothing from row 1000 on: the file holds 101 rows\n"
               "  end at offset 101: 2 whole blocks and 3 rows\n",
               "");
    const Outcome two =
        cvinspect(dir.path(), {"show", "-a", "words", "-n", "1", "raw", "-"}, "abcd");
    EXPECT_EQ(two.status, 0);
    EXPECT_NE(two.out.find("\n\n-: program word file\n"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("     0000     0     0  6162\n"), std::string::npos) << two.out;
}

// The rounds of the round trip: lengths around the chunks and the address cycle.
TEST(Cvinspect, WordsUndoDravelot) {
    harness::TempDir dir;
    const std::size_t lengths[] = {0,
                                   2,
                                   254,
                                   256,
                                   std::size_t{2} * 32512,
                                   std::size_t{2} * 32512 + 2,
                                   std::size_t{2} * 65536 + 6,
                                   300002};
    unsigned seed = 20;
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes words = harness::sample_bytes(length, ++seed);
        harness::write_file(dir / "w", words);
        make_with(DRAVELOT_PATH, "dravelot", dir.path(), {"w", "r"});
        expect_run(cvinspect(dir.path(), {"words", "r", "w2"}), 0, "", "");
        EXPECT_SAME_BYTES(harness::read_file(dir / "w2"), std::optional<Bytes>(words));
        // - both ways: the records from standard input, the words to standard output.
        const Outcome piped =
            cvinspect(dir.path(), {"words", "-", "-"}, harness::read_file(dir / "r"));
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.err, "");
        EXPECT_SAME_BYTES(piped.out, words);
        if (!harness::kOnWindows) {
            // A pipe by its path cannot be read twice either.
            expect_run(
                cvinspect(dir.path(), {"words", "/dev/stdin", "w3"}, harness::read_file(dir / "r")),
                0, "", "");
            EXPECT_SAME_BYTES(harness::read_file(dir / "w3"), std::optional<Bytes>(words));
        }
    }
}

TEST(Cvinspect, WordsRefusesRecordsAndLeavesTheOutputAlone) {
    harness::TempDir dir;
    Bytes records = converted(DRAVELOT_PATH, "dravelot", dir,
                              harness::sample_bytes(std::size_t{2} * 70000, 30));
    Bytes wrong = records;
    wrong[std::size_t{4} * 69999] = '\x7F';  // the last record, past the first chunk
    struct Case {
        Bytes records;
        Bytes err;
    };
    const Case cases[] = {
        {wrong, "record 69999 (offset 279996) has address 137F, expected 13F5; no words written"},
        {records.substr(0, 9),
         "length 9 is not a multiple of 4: record 2 has only 1 byte; no words written"},
    };
    for (const Case& c : cases) {
        harness::write_file(dir / "r", c.records);
        fs::remove(dir / "new");
        expect_run(cvinspect(dir.path(), {"words", "r", "new"}), 1, "",
                   "cvinspect: r: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(dir / "new"));
        harness::write_file(dir / "old", "old words");
        expect_run(cvinspect(dir.path(), {"words", "r", "old"}), 1, "",
                   "cvinspect: r: " + c.err + "\n");
        EXPECT_EQ(harness::read_file(dir / "old"), "old words");
        expect_run(cvinspect(dir.path(), {"words", "-", "old"}, c.records), 1, "",
                   "cvinspect: -: " + c.err + "\n");
        EXPECT_EQ(harness::read_file(dir / "old"), "old words");
    }
    expect_run(cvinspect(dir.path(), {"words", "missing", "old"}), 2, "",
               "cvinspect: missing: No such file or directory\n");
    harness::write_file(dir / "r", records);
    expect_run(cvinspect(dir.path(), {"words", "r", "nodir/w"}), 2, "",
               "cvinspect: nodir/w: No such file or directory\n");
}

TEST(Cvinspect, WordsNeverWritesOverItsInput) {
    harness::TempDir dir;
    const Bytes records = converted(DRAVELOT_PATH, "dravelot", dir, harness::sample_bytes(64, 31));
    harness::write_file(dir / "r", records);
    const Bytes same = ": is the input's own file; give another output\n";
    expect_run(cvinspect(dir.path(), {"words", "r", "r"}), 2, "", "cvinspect: r" + same);
    expect_run(cvinspect(dir.path(), {"words", "r", "./r"}), 2, "", "cvinspect: ./r" + same);
    EXPECT_SAME_BYTES(harness::read_file(dir / "r"), std::optional<Bytes>(records));
    SKIP_ON_WINDOWS("links are made differently there");
    fs::create_hard_link(dir / "r", dir / "hard");
    fs::create_symlink("r", dir / "soft");
    expect_run(cvinspect(dir.path(), {"words", "r", "hard"}), 2, "", "cvinspect: hard" + same);
    expect_run(cvinspect(dir.path(), {"words", "soft", "r"}), 2, "", "cvinspect: r" + same);
    EXPECT_SAME_BYTES(harness::read_file(dir / "r"), std::optional<Bytes>(records));
    // A device is no regular file: /dev/null takes the words.
    expect_run(cvinspect(dir.path(), {"words", "r", "/dev/null"}), 0, "", "");
    expect_run(cvinspect(dir.path(), {"words", "r", "/dev/full"}), 2, "",
               "cvinspect: /dev/full: No space left on device\n");
    // More words than a buffer holds fail in a write, and are told once.
    harness::write_file(dir / "large",
                        converted(DRAVELOT_PATH, "dravelot", dir,
                                  harness::sample_bytes(std::size_t{2} * 20000, 32)));
    expect_run(cvinspect(dir.path(), {"words", "large", "/dev/full"}), 2, "",
               "cvinspect: /dev/full: No space left on device\n");
}

TEST(Cvinspect, ARunWithoutAProgramName) {
    SKIP_ON_WINDOWS("the program name is chosen by the starting process");
    SKIP_UNDER_EMULATOR("the emulator always passes a program name");
    harness::TempDir dir;
    const harness::RunResult result = harness::run(CVINSPECT_PATH, {}, {dir.path(), {}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "cvinspect: no subcommand given (see cvinspect --help)\n");
    EXPECT_EQ(result.out, "");
}

}  // namespace

namespace {

// Runs `script` with /bin/sh in `dir`, $TOOL starting cvinspect.
Outcome shell(const fs::path& dir, const std::string& script,
              const harness::ChildSetup& setup = {}) {
    const harness::RunResult result = harness::run_shell(script, CVINSPECT_PATH, {dir, {}}, setup);
    return {result.status, result.out, result.err};
}

// The files that every case of the streams' tests starts from.
struct RunFiles {
    harness::TempDir dir;
    std::vector<std::pair<std::string, Bytes>> files;
    RunFiles() {
        const Bytes records =
            converted(DRAVELOT_PATH, "dravelot", dir, harness::sample_bytes(400, 40));
        const Bytes packed =
            converted(LUMBRISOKE_PATH, "lumbrisoke", dir, harness::sample_bytes(1232, 41));
        files = {{"R", records}, {"P", packed}, {"out", records}};
        for (const auto& [name, bytes] : files)
            harness::write_file(dir / name, bytes);
        make_with(CVINSPECT_PATH, "cvinspect", dir.path(),
                  {"render", "--as", "packed", "P", "X.png"});
        files.emplace_back("X.png", harness::read_file(dir / "X.png").value_or(""));
    }
    void expect_unchanged() const {
        for (const auto& [name, bytes] : files)
            EXPECT_SAME_BYTES(harness::read_file(dir / name), std::optional<Bytes>(bytes)) << name;
    }
};

// A standard stream that is a file the run names would feed the run its
// own output, or empty its input: refused before anything is read or written.
TEST(CvinspectStreams, AStandardStreamThatIsAFileOfTheRunIsRefused) {
    SKIP_ON_WINDOWS("the cases are shell redirections");
    const RunFiles run;
    struct Case {
        std::string script;
        Bytes err;
    };
    const Case cases[] = {
        {"$TOOL show --as records R >> R", "cvinspect: R: is also standard output\n"},
        {"$TOOL check --as records R >> R", "cvinspect: R: is also standard output\n"},
        {"$TOOL show --as records - < R >> R", "cvinspect: -: is also standard output\n"},
        {"$TOOL render --as packed P - >> P", "cvinspect: P: is also standard output\n"},
        {"$TOOL import X.png - >> X.png", "cvinspect: X.png: is also standard output\n"},
        {"$TOOL words R - >> R", "cvinspect: R: is also standard output\n"},
        {"$TOOL words R - 1<>R", "cvinspect: R: is also standard output\n"},
        {"$TOOL words - out < out", "cvinspect: out: is also standard input\n"},
        {"ln R hard; $TOOL words - hard < R", "cvinspect: hard: is also standard input\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        expect_run(shell(run.dir.path(), c.script), 2, "", c.err);
        run.expect_unchanged();
    }
    // A FIFO is one file too, refused before it is opened (which would
    // wait for a writer).
    expect_run(shell(run.dir.path(), "mkfifo F && timeout 10 $TOOL words F F"), 2, "",
               "cvinspect: F: is the input's own file; give another output\n");
    expect_run(shell(run.dir.path(), "cat R | timeout 10 $TOOL words - - | cat > /dev/null"), 0, "",
               "");
    // Another file on standard output, or a device, is no clash.
    expect_run(shell(run.dir.path(),
                     "$TOOL words R - > new && $TOOL words R new2 && cmp new new2 && "
                     "echo same"),
               0, "same\n", "");
    expect_run(shell(run.dir.path(), "$TOOL check --as records R < R > /dev/null"), 0, "", "");
}

// An endless input to render ends once it holds more records than any
// picture can: at once, status 2, no output.
TEST(CvinspectStreams, RenderOfAnEndlessInputEnds) {
    SKIP_ON_WINDOWS("the inputs are a device and a pipe");
    harness::TempDir dir;
    const Bytes more = "more than 523957 records: no picture within the limit of 4194304 pixels "
                       "and 32768 to a side holds so many records\n";
    expect_run(shell(dir.path(), "timeout 10 $TOOL render --as raw /dev/zero out.png"), 2, "",
               "cvinspect: /dev/zero: " + more);
    expect_run(shell(dir.path(), "yes | timeout 10 $TOOL render --as packed - out.png"), 2, "",
               "cvinspect: -: " + more);
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// cvinspect's data and answers go through its standard streams: one that
// was closed at the start is an error, and nothing is created meanwhile.
// A standard descriptor closed at the start is held on the null device, so
// that no file the run opens takes its number: with standard error closed
// (and standard input too), descriptor 2 is there, the null device, and
// reads as an empty record file.
TEST(CvinspectStreams, AClosedStandardErrorIsHeldOnTheNullDevice) {
    SKIP_ON_WINDOWS("the descriptors are closed by a POSIX shell");
    SKIP_UNDER_EMULATOR("the emulator opens descriptors of its own");
    if (harness::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizers' runtime opens descriptors of its own before the tool";
    harness::TempDir dir;
    for (const char* script : {"exec 2>&-; exec $TOOL words /proc/self/fd/2 w",
                               "exec 2>&- 0<&-; exec $TOOL words /proc/self/fd/2 w"}) {
        SCOPED_TRACE(script);
        fs::remove(dir / "w");
        EXPECT_EQ(shell(dir.path(), script).status, 0);
        EXPECT_SAME_BYTES(harness::read_file(dir / "w"), std::optional<Bytes>(""));
    }
}

TEST(CvinspectStreams, AClosedStandardStreamThatTheRunNeedsIsAnError) {
    SKIP_ON_WINDOWS("descriptors are closed only on POSIX systems");
    const RunFiles run;
    const Bytes no_output = "cvinspect: standard output: Bad file descriptor\n";
    struct Case {
        std::vector<std::string> args;
        int closed;
        Bytes err;
    };
    const Case cases[] = {
        {{"show", "--as", "records", "R"}, 1, no_output},
        {{"check", "--as", "records", "R"}, 1, no_output},
        {{"--help"}, 1, no_output},
        {{"--version"}, 1, no_output},
        {{"words", "R", "-"}, 1, no_output},
        {{"import", "X.png", "-"}, 1, no_output},
        {{"words", "-", "created"}, 0, "cvinspect: standard input: Bad file descriptor\n"},
        {{"show", "-a", "raw", "-"}, 0, "cvinspect: standard input: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {"cvinspect"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        harness::ChildSetup setup;
        setup.closed_descriptors = {c.closed};
        const harness::RunResult result =
            harness::run(CVINSPECT_PATH, argv, {run.dir.path(), {}}, setup);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(fs::exists(run.dir / "created"));
        run.expect_unchanged();
    }
    // A stream the run does not need may be closed.
    harness::ChildSetup closed_input;
    closed_input.closed_descriptors = {0};
    const harness::RunResult words = harness::run(CVINSPECT_PATH, {"cvinspect", "words", "R", "w"},
                                                  {run.dir.path(), {}}, closed_input);
    EXPECT_EQ(words.status, 0);
    EXPECT_EQ(words.err, "");
    // Standard output and standard error stay what they were.
    const harness::RunResult shown =
        harness::run(CVINSPECT_PATH, {"cvinspect", "show", "-a", "records", "R", "missing"},
                     {run.dir.path(), {}}, closed_input);
    EXPECT_EQ(shown.status, 2);
    EXPECT_EQ(shown.out.rfind("R: program record file\n", 0), 0u) << shown.out;
    EXPECT_EQ(shown.err, "cvinspect: missing: No such file or directory\n");
}

// Started as the other tools may be: under a file-size limit, which a write
// past it meets as an error of its own (told once, under the output's
// path), and with every standard descriptor closed.
TEST(CvinspectStreams, UnderAFileSizeLimitAndWithClosedDescriptors) {
    SKIP_ON_WINDOWS("there is no file-size limit, and descriptors are closed only on POSIX");
    harness::TempDir dir;
    const Bytes words = harness::sample_bytes(std::size_t{2} * 70000, 44);
    harness::write_file(dir / "R", converted(DRAVELOT_PATH, "dravelot", dir, words));
    const std::uint64_t limit = std::uint64_t{100} * 1024;
    struct Case {
        std::vector<int> closed;
        std::optional<std::uint64_t> limit;
        int status;
        Bytes err;
    };
    const Case cases[] = {
        {{}, limit, 2, "cvinspect: out: File too large\n"},
        {{0, 1, 2}, limit, 2, ""},
        {{0, 1, 2}, std::nullopt, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.closed) + (c.limit ? " limited" : ""));
        fs::remove(dir / "out");
        harness::ChildSetup setup;
        setup.closed_descriptors = c.closed;
        setup.file_size_limit = c.limit;
        const harness::RunResult result = harness::run(
            CVINSPECT_PATH, {"cvinspect", "words", "R", "out"}, {dir.path(), {}}, setup);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // A run that fails leaves no output.
        EXPECT_SAME_BYTES(harness::read_file(dir / "out"),
                          c.status == 0 ? std::optional<Bytes>(words) : std::nullopt);
    }
}

// A new output of each subcommand is readable and writable by all, less the
// mask (the bits themselves: the tests may run as root).
TEST(CvinspectStreams, ANewOutputHasTheModeLessTheMask) {
    SKIP_ON_WINDOWS("there is no file mode creation mask");
    const RunFiles run;
    for (const harness::MaskedMode& c : harness::kNewFileModes)
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"cvinspect", "words", "R", "new"},
              {"cvinspect", "render", "--as", "packed", "P", "new"},
              {"cvinspect", "import", "X.png", "new"}}) {
            SCOPED_TRACE(testing::PrintToString(args) + " mask " + std::to_string(c.mask));
            fs::remove(run.dir / "new");
            harness::ChildSetup setup;
            setup.file_mode_mask = c.mask;
            const harness::RunResult result =
                harness::run(CVINSPECT_PATH, args, {run.dir.path(), {}}, setup);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(fs::status(run.dir / "new").permissions() & fs::perms::mask, c.mode);
        }
}

// Each file is closed after its view: more of them than there are
// descriptors to spare are all read.
TEST(CvinspectStreams, MoreFilesThanFreeDescriptors) {
    SKIP_ON_WINDOWS("ulimit -n is a POSIX shell's");
    const RunFiles run;
    std::string script = "ulimit -n 16 && exec $TOOL check --as records";
    for (int i = 0; i < 40; ++i)
        script += " R";
    expect_run(shell(run.dir.path(), script), 0, "", "");
}

// words keeps records from standard input in a temporary file while it
// checks them for an output that exists: one that cannot be made (no
// descriptor left), or written or flushed (a file-size limit under the
// records' length, and under one buffer), stops it before its output is
// changed.
TEST(CvinspectStreams, WordsIntoAnOutputThatFails) {
    SKIP_ON_WINDOWS("the limits are POSIX ones");
    harness::TempDir dir;
    const Bytes large = converted(DRAVELOT_PATH, "dravelot", dir,
                                  harness::sample_bytes(std::size_t{2} * 70000, 45));
    harness::write_file(dir / "R", large);
    // With three descriptors only, no staged file can be made (a tool
    // linked with the sanitizers' shared runtime, or started by an emulator,
    // could not even load with so few).
    harness::write_file(dir / "out", "old");
    if (!harness::kAddressSanitizer && harness::launcher() == nullptr) {
        expect_run(shell(dir.path(), "exec 0< R && ulimit -n 3 && exec $TOOL words - out"), 2, "",
                   "cvinspect: out: Too many open files\n");
        EXPECT_SAME_BYTES(harness::read_file(dir / "out"), std::optional<Bytes>("old"));
    }
    const std::pair<Bytes, std::uint64_t> cases[] = {
        {large, 100 * 1024},          // a write of a whole chunk fails
        {large.substr(0, 400), 100},  // the records wait in the buffer; its flush fails
    };
    for (const auto& [records, limit] : cases) {
        SCOPED_TRACE(records.size());
        harness::ChildSetup setup;
        setup.file_size_limit = limit;
        const harness::RunResult result = harness::run(
            CVINSPECT_PATH, {"cvinspect", "words", "-", "out"}, {dir.path(), records}, setup);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "cvinspect: out: File too large\n");
        EXPECT_SAME_BYTES(harness::read_file(dir / "out"), std::optional<Bytes>("old"));
    }
}

// The files of a folder whose names start with ".cvt-": what a run of words
// left of an output it did not finish.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".cvt-", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Into an output that does not exist, words reads a pipe, or a file last
// written some time ago, once, writing each chunk's words as it is checked
// into a file beside the output that takes its name at the end: a refused or
// failed run leaves no output and nothing beside it.
TEST(CvinspectStreams, WordsReadOnceIntoANewOutput) {
    SKIP_ON_WINDOWS("a file's time of modification and a file-size limit are set as on POSIX");
    harness::TempDir dir;
    const Bytes words = harness::sample_bytes(std::size_t{2} * 150000, 47);  // past two chunks
    Bytes records = converted(DRAVELOT_PATH, "dravelot", dir, words);
    const auto written_long_ago = [&](const char* name, const Bytes& bytes) {
        harness::write_file(dir / name, bytes);
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    written_long_ago("R", records);
    expect_run(cvinspect(dir.path(), {"words", "R", "W"}), 0, "", "");
    EXPECT_SAME_BYTES(harness::read_file(dir / "W"), std::optional<Bytes>(words));
    expect_run(shell(dir.path(), "cat R | $TOOL words - W2"), 0, "", "");
    EXPECT_SAME_BYTES(harness::read_file(dir / "W2"), std::optional<Bytes>(words));
    // A wrong address in the third chunk, after two chunks' words were written.
    const auto address = [](const Bytes& bytes, std::size_t n) {
        return harness::hex(bytes.substr(4 * n + 1, 1)) + harness::hex(bytes.substr(4 * n, 1));
    };
    const std::string expected = address(records, 140000);
    records[std::size_t{4} * 140000] = static_cast<char>(records[std::size_t{4} * 140000] ^ 1);
    written_long_ago("bad", records);
    expect_run(cvinspect(dir.path(), {"words", "bad", "W3"}), 1, "",
               "cvinspect: bad: record 140000 (offset 560000) has address " +
                   address(records, 140000) + ", expected " + expected + "; no words written\n");
    harness::ChildSetup limited;
    limited.file_size_limit = 100 * 1024;
    const harness::RunResult result =
        harness::run(CVINSPECT_PATH, {"cvinspect", "words", "R", "W4"}, {dir.path(), {}}, limited);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "cvinspect: W4: File too large\n");
    // Beside an output in a folder that is not there, or in place of a folder.
    expect_run(cvinspect(dir.path(), {"words", "R", "missing/W"}), 2, "",
               "cvinspect: missing/W: " + std::string(std::strerror(ENOENT)) + "\n");
    fs::create_directory(dir / "folder");
    expect_run(cvinspect(dir.path(), {"words", "R", "folder"}), 2, "",
               "cvinspect: folder: " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_FALSE(fs::exists(dir / "W3"));
    EXPECT_FALSE(fs::exists(dir / "W4"));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(dir / "folder"), std::vector<std::string>{});
}

// Every output of words, render and import is staged beside its target and
// takes its name by rename: an existing output keeps its permission bits, a
// symbolic link stays one and its target takes the bytes, another hard link
// keeps the old bytes; the staged file is never left behind.
TEST(CvinspectStreams, OutputsTakeTheirNameByRenameOnly) {
    SKIP_ON_WINDOWS("permission bits and links are POSIX ones");
    harness::TempDir dir;
    const Bytes words = harness::sample_bytes(std::size_t{2} * 300, 48);
    harness::write_file(dir / "R", converted(DRAVELOT_PATH, "dravelot", dir, words));
    harness::write_file(dir / "P", harness::sample_bytes(60, 49));
    fs::create_directory(dir / "sub");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"words", "R"}, {"render", "--as", "packed", "P"}}) {
        SCOPED_TRACE(args[0]);
        harness::write_file(dir / "kept", "old");
        fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::owner_write);
        harness::write_file(dir / "sub" / "target", "old");
        fs::remove(dir / "link");
        fs::create_symlink("sub/target", dir / "link");
        fs::remove(dir / "other");
        fs::create_hard_link(dir / "kept", dir / "other");
        for (const char* output : {"kept", "link"}) {
            std::vector<std::string> run = args;
            run.push_back(output);
            expect_run(cvinspect(dir.path(), run), 0, "", "");
        }
        EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_SAME_BYTES(harness::read_file(dir / "sub" / "target"),
                          harness::read_file(dir / "kept"));
        EXPECT_SAME_BYTES(harness::read_file(dir / "other"), std::optional<Bytes>("old"));
        if (args[0] == "words") {
            EXPECT_SAME_BYTES(harness::read_file(dir / "kept"), std::optional<Bytes>(words));
        }
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(leftovers(dir / "sub"), std::vector<std::string>{});
    }
}

// A run stopped by a signal while its output is staged removes the staged
// file and ends by that signal: words reads a FIFO that gives nothing, and
// is stopped once its staged file is there (started with SIGINT and SIGQUIT
// not ignored, as a shell leaves them for a command run in the background).
TEST(CvinspectStreams, ASignalLeavesNoStagedFile) {
    SKIP_ON_WINDOWS("the signals are POSIX ones");
    SKIP_UNDER_EMULATOR("the signal would reach the emulator");
    harness::TempDir dir;
    // By number, as POSIX gives them: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE.
    for (const int signal_number : {2, 15, 1, 3, 13}) {
        SCOPED_TRACE(signal_number);
        const std::string script =
            "rm -f f && mkfifo f && exec 3<>f && "
            "{ env --default-signal=INT,QUIT $TOOL words f W & pid=$!; } && "
            "for i in $(seq 2000); do ls -A | grep -q '^\\.cvt-' && break; sleep 0.01; done; "
            "ls -A | grep -q '^\\.cvt-' || echo 'never staged'; "
            "kill -" +
            std::to_string(signal_number) + " $pid; wait $pid; echo \"status $?\"";
        const Outcome outcome = shell(dir.path(), script);
        EXPECT_EQ(outcome.out, "status " + std::to_string(128 + signal_number) + "\n");
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "W"));
    }
}

// A regular file as standard input is read from where it stands: here
// after a whole cycle of addresses, so that the rest are sound records.
TEST(CvinspectStreams, WordsFromStandardInputPartWayThroughAFile) {
    SKIP_ON_WINDOWS("the file is positioned by a POSIX shell");
    harness::TempDir dir;
    const Bytes words = harness::sample_bytes(std::size_t{2} * (32512 + 300), 46);
    harness::write_file(dir / "R", converted(DRAVELOT_PATH, "dravelot", dir, words));
    expect_run(shell(dir.path(), "{ dd bs=130048 count=1 of=/dev/null 2>/dev/null; "
                                 "exec $TOOL words - out; } < R"),
               0, "", "");
    EXPECT_SAME_BYTES(harness::read_file(dir / "out"),
                      std::optional<Bytes>(words.substr(std::size_t{2} * 32512)));
}

// Only a regular file is passed over by seeking; a device is read through,
// and a header is read no further than one byte past the larger header.
TEST(CvinspectStreams, DevicesAreReadThrough) {
    SKIP_ON_WINDOWS("the devices are POSIX ones");
    harness::TempDir dir;
    expect_run(cvinspect(dir.path(),
                         {"show", "--as", "words", "--from", "1", "--count", "2", "/dev/zero"}),
               0,
               "/dev/zero: program word file\n"
               "      number  address  page  step  word\n"
               "           1     0001     0     1  0000\n"
               "           2     0003     0     3  0000\n",
               "");
    // Past the first bytes taken to tell its kind, a device is read through
    // too, never sought.
    expect_run(cvinspect(dir.path(),
                         {"show", "--as", "words", "--from", "300", "--count", "1", "/dev/zero"}),
               0,
               "/dev/zero: program word file\n"
               "      number  address  page  step  word\n"
               "         300     0145     2    69  0000\n",
               "");
    const Outcome header = cvinspect(dir.path(), {"check", "--as", "header", "/dev/zero"});
    EXPECT_EQ(header.status, 1);
    EXPECT_EQ(header.out.substr(0, 52), "/dev/zero: size more than 256 bytes and no header's ");
    // show stops at its first failed write: a view of 32 MiB of words.
    harness::write_file(dir / "w", Bytes(std::size_t{32} << 20, '\0'));
    expect_run(shell(dir.path(), "$TOOL show --as words w > /dev/full"), 2, "",
               "cvinspect: standard output: No space left on device\n");
}

// What a file is, told truly: a header by its name or magic whatever its
// damage; a file given as another kind that plainly is one.
TEST(CvinspectStreams, KindsToldTruly) {
    harness::TempDir dir;
    make_with(QUARNEL_PATH, "quarnel", dir.path(), {"T"});
    const Bytes pattern = harness::read_file(dir / "ptn777hdr.bin").value_or("");
    const Bytes program = harness::read_file(dir / "bin777hdr.bin").value_or("");
    fs::create_directory(dir / "cut");
    harness::write_file(dir / "cut" / "ptn777hdr.bin", pattern.substr(0, 47));
    Bytes damaged = program;
    damaged[5] = 'X';
    fs::create_directory(dir / "damaged");
    harness::write_file(dir / "damaged" / "bin777hdr.bin", damaged);
    harness::write_file(dir / "long", program + Bytes(44, '\0'));
    const Bytes records = converted(DRAVELOT_PATH, "dravelot", dir, harness::sample_bytes(64, 42));
    harness::write_file(dir / "records", records);
    struct Case {
        std::vector<std::string> args;
        Bytes out;
    };
    const Case cases[] = {
        {{"check", "cut/ptn777hdr.bin"},
         "cut/ptn777hdr.bin: size 47 bytes, expected 48 for a pattern header\n"},
        {{"check", "damaged/bin777hdr.bin"},
         "damaged/bin777hdr.bin: offset 5: magic byte 58 \"X\", expected 65 \"e\"\n"},
        {{"check", "long"}, "long: size 300 bytes, expected 256 for a program header\n"},
        {{"check", "--as", "words", "records"},
         "records: reads as a program record file: give --as records\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_run(cvinspect(dir.path(), c.args), 1, c.out, "");
    }
    // A one-byte file is one byte, and the title's zeros one line.
    harness::write_file(dir / "one", "*");
    EXPECT_EQ(cvinspect(dir.path(), {"show", "-a", "header", "one"}).out.substr(0, 20),
              "one: header? 1 byte\n");
    const Outcome shown = cvinspect(dir.path(), {"show", "bin777hdr.bin"});
    EXPECT_NE(shown.out.find("\n   56                200 zero bytes, offsets 56 to 255  (given)\n"),
              std::string::npos)
        << shown.out;
}

// Short of memory, cvinspect says so and ends with status 2; it never
// aborts. Where the limit lets it run at all, it may succeed.
TEST(CvinspectStreams, ShortMemoryIsAMessageNeverAnAbort) {
    SKIP_UNLESS_MEMORY_CAN_BE_LIMITED();
    harness::TempDir dir;
    harness::write_file(
        dir / "R", converted(DRAVELOT_PATH, "dravelot", dir, harness::sample_bytes(1 << 20, 43)));
    for (int kib = 2000; kib <= 6000; kib += 500) {
        const Outcome run = shell(dir.path(), "ulimit -v " + std::to_string(kib) +
                                                  " && exec $TOOL show --as records R > /dev/null");
        SCOPED_TRACE(kib);
        EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status;
        if (run.status == 2 && !run.err.empty()) {
            EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
