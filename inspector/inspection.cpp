// SPDX-License-Identifier: MIT
#include "inspection.hpp"

#include "views.hpp"

namespace cvinspect {

void Findings::problem(std::string_view what) {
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
    out_.write(line);
}

void Findings::note(std::string_view what) {
    if (!showing())
        return;
    std::string line = "  note: ";
    line.append(what);
    line += '\n';
    out_.write(line);
}

void Findings::view(std::string_view text) {
    if (showing())
        out_.write(text);
}

Verdict inspect(Kind kind, ByteSource& source, TextOutput& out, const Inspection& inspection) {
    Findings findings(out, inspection);
    switch (kind) {
    case Kind::header:
        inspect_header(source, findings);
        break;
    case Kind::raw:
        inspect_raw(source, findings);
        break;
    case Kind::packed:
        inspect_packed(source, findings);
        break;
    case Kind::words:
        inspect_words(source, findings);
        break;
    case Kind::records:
        inspect_records(source, findings);
        break;
    }
    if (source.error() != 0)
        return Verdict::unreadable;
    return findings.problems() == 0 ? Verdict::sound : Verdict::problem;
}

}  // namespace cvinspect
