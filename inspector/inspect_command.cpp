// SPDX-License-Identifier: MIT
// show and check: each FILE read once, its kind given by --as or, for the
// two headers, known by their size and magic.
#include <array>
#include <optional>
#include <string>

#include "file_kinds.hpp"
#include "inspection.hpp"
#include "subcommands.hpp"

namespace cvinspect {

namespace {

struct Settings {
    std::optional<Kind> kind;
    Range range;
};

// The settings of the options given, or nothing after a usage message.
std::optional<Settings> settings_of(const Command& command, const Console& console) {
    Settings settings;
    if (const auto name = command.options.value("as")) {
        settings.kind = parse_kind(*name);
        if (!settings.kind) {
            tell(console, usage_message("unknown kind '" + *name + "' for --as: the kinds are " +
                                        kind_list()));
            return std::nullopt;
        }
    }
    for (const auto& [option, place] :
         {std::pair{"from", &settings.range.from}, std::pair{"count", &settings.range.count}}) {
        if (const auto text = command.options.value(option)) {
            const auto value = parse_count(*text);
            if (!value) {
                tell(console, usage_message("--" + std::string(option) + " takes a number, not '" +
                                            *text + "'"));
                return std::nullopt;
            }
            *place = *value;
        }
    }
    return settings;
}

// The status of one file, after any message on standard error.
int inspect_one(const std::string& path, const Settings& settings, Mode mode, TextOutput& out,
                const Console& console) {
    InputFile file(path, console);
    if (!opened_or_told(file, path, console))
        return kTrouble;
    const Inspection inspection{path, mode, settings.range};
    Verdict verdict = Verdict::sound;
    if (settings.kind) {
        verdict = inspect(*settings.kind, file, out, inspection);
    } else {
        // A header is known by its whole contents: one byte past the larger
        // header's size says that it is none.
        std::array<unsigned char, kHeaderProbeSize + 1> start{};
        const std::size_t got = file.read(start);
        const std::span<const unsigned char> bytes(start.data(), got);
        if (file.error() != 0) {
            verdict = Verdict::unreadable;
        } else if (recognise_header(bytes, got)) {
            MemorySource header(bytes);
            verdict = inspect(Kind::header, header, out, inspection);
        } else {
            tell(console, path_message(path, "not a header file: give its kind with --as KIND (" +
                                                 kind_list() + ")"));
            return kTrouble;
        }
    }
    switch (verdict) {
    case Verdict::sound:
        return kSound;
    case Verdict::problem:
        return kProblem;
    case Verdict::unreadable:
        break;
    }
    tell(console, path_message(path, system_reason(file.error(), "read error")));
    return kTrouble;
}

int run_inspection(const Command& command, Console& console, Mode mode) {
    const std::optional<Settings> settings = settings_of(command, console);
    if (!settings)
        return kTrouble;
    StreamOutput out(console.out);
    int status = kSound;
    bool first = true;
    for (const std::string& path : command.operands) {
        if (mode == Mode::show && !first)
            out.write("\n");
        first = false;
        status = worse(status, inspect_one(path, *settings, mode, out, console));
        // Whatever the view of this file holds leaves before a message on
        // the next one.
        if (!out.flush())
            break;
    }
    if (!out.flush()) {
        tell(console, path_message("standard output", system_reason(out.error(), "write error")));
        return kTrouble;
    }
    return status;
}

}  // namespace

int run_show(const Command& command, Console& console) {
    return run_inspection(command, console, Mode::show);
}

int run_check(const Command& command, Console& console) {
    return run_inspection(command, console, Mode::check);
}

}  // namespace cvinspect
