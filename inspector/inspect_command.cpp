// SPDX-License-Identifier: MIT
// show and check: each FILE read once, its kind given by --as or, for the
// two headers, known by their size and magic.
#include <array>
#include <cerrno>
#include <new>
#include <string>

#include "file_kinds.hpp"
#include "header_layout.hpp"
#include "inspection.hpp"
#include "subcommands.hpp"

namespace cvinspect {

namespace {

// The status of one file, after any message on standard error; `written`
// becomes false once standard output failed, told then.
int inspect_one(const std::string& path, const Command& command, Mode mode, bool& written,
                const Console& console) {
    std::FILE* stream = open_input(path, console);
    if (stream == nullptr)
        return kTrouble;
    Input input = input_of(stream);
    const Inspection inspection{path, mode, {command.options.from, command.options.count}};
    // Without --as, a header is known by its name or its first bytes.
    std::array<unsigned char, kHeaderProbeSize> probe{};
    const auto start = take_probe(input, probe);
    std::optional<Kind> kind = command.options.kind;
    if (!kind) {
        if (input.error == 0 && meant_header(path, start)) {
            kind = Kind::header;
        } else if (input.error == 0) {
            close_input(stream, console);
            tell(console, path_message(path, "not a header file: give its kind with --as KIND (" +
                                                 kind_list() + ")"));
            return kTrouble;
        }
    }
    const Outcome outcome = input.error != 0 ? Outcome{Verdict::unreadable, input.error}
                                             : inspect(*kind, input, console.out, inspection);
    close_input(stream, console);
    switch (outcome.verdict) {
    case Verdict::sound:
        return kSound;
    case Verdict::problem:
        return kProblem;
    case Verdict::unreadable:
        tell(console, path_message(path, system_reason(outcome.error, "read error")));
        return kTrouble;
    case Verdict::unwritable:
        break;
    }
    written = false;
    tell(console, path_message(kStandardOutputName, system_reason(outcome.error, "write error")));
    return kTrouble;
}

int run_inspection(const Command& command, const Console& console, Mode mode) {
    int status = kSound;
    bool written = true;
    for (std::size_t i = 0; i < command.operands.size() && written; ++i) {
        if (mode == Mode::show && i > 0)
            std::fputs("\n", console.out);
        status = worse(status, inspect_one(command.operands[i], command, mode, written, console));
        // Whatever the view of this file holds leaves before a message on
        // the next one.
        errno = 0;
        if (written && std::fflush(console.out) != 0) {
            tell(console, path_message(kStandardOutputName, system_reason(errno, "write error")));
            written = false;
        }
    }
    if (!finish_output(console.out, kStandardOutputName, console, !written))
        return kTrouble;
    return status;
}

}  // namespace

int run_show(const Command& command, const Console& console) {
    return run_inspection(command, console, Mode::show);
}

int run_check(const Command& command, const Console& console) {
    return run_inspection(command, console, Mode::check);
}

}  // namespace cvinspect
