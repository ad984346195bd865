// SPDX-License-Identifier: MIT
// The table of cvinspect's subcommands and the tool's entry: parse the
// command line against the table, check the run's streams and files, and
// run the subcommand it names.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "console.hpp"
#include "views.hpp"

namespace cvinspect {

std::span<const Subcommand> subcommands();

// The whole run of the tool on the arguments after its name; returns the
// exit status.
int run_tool(std::span<const std::string> args, const Console& console);

// words of the records on `input`.
int recover_words(const Command& command, const Console& console, std::FILE* stream);

// The readings of words' records, in chunks. The first checks each chunk's
// addresses and keeps its digest where asked to, then hands its records to `take`, which
// says whether it could use them; a second reading holds each chunk against
// the first one's digest and gives kChanged for a file that is not what the
// first one read. Each returns the status after saying why on standard
// error, but for kChanged.
using RecordTaker = std::function<bool(std::span<const unsigned char> records)>;
inline constexpr int kChanged = -1;
int check_records(Input& input, const std::string& path, const Console& console,
                  std::vector<std::uint64_t>* digests, const RecordTaker& take);
int reread_records(Input& input, const std::string& path, const Console& console,
                   const std::vector<std::uint64_t>& digests);
// The digest of a chunk of records: another chunk, of any length, has another
// one but by a chance of about 2^-64.
std::uint64_t chunk_digest(std::span<const unsigned char> bytes);

}  // namespace cvinspect
