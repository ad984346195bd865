// SPDX-License-Identifier: MIT
#include "kinds.hpp"

#include "program_records.hpp"

namespace cvinspect {

// Turns names, paths and first bytes into kinds by scanning the constant tables kKindNames and
// kHeaderLayouts in order, the first match winning. The header tests differ in strictness:
// plainly_header wants the exact size and the magic, while meant_header takes the magic or the
// file name alone. other_kind builds on the strict one, so that a damaged header is not announced
// as one.
std::optional<Kind> parse_kind(std::string_view name) {
    for (const KindName& entry : kKindNames)
        if (entry.name == name)
            return entry.kind;
    return std::nullopt;
}

const KindName& kind_name(Kind kind) {
    // The result is dereferenced without a test for end(), so a new Kind must get its entry in
    // kKindNames.
    return *std::find_if(kKindNames.begin(), kKindNames.end(),
                         [kind](const KindName& entry) { return entry.kind == kind; });
}

std::string kind_list() {
    std::string list;
    for (const KindName& entry : kKindNames)
        list.append(list.empty() ? "" : ", ").append(entry.name);
    return list;
}

std::optional<HeaderKind> plainly_header(std::span<const unsigned char> start, std::uint64_t size) {
    for (const HeaderLayout& layout : kHeaderLayouts)
        if (size == layout.image.size() && has_magic(layout, start))
            return layout.kind;
    return std::nullopt;
}

std::optional<HeaderKind> meant_header(std::string_view path,
                                       std::span<const unsigned char> start) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Magic and name are tested together for each layout, so the pattern header's file name wins
    // even over the program header's magic.
    for (const HeaderLayout& layout : kHeaderLayouts)
        if (has_magic(layout, start) || name == layout.file_name)
            return layout.kind;
    return std::nullopt;
}

std::optional<std::string> other_kind(Kind kind, std::span<const unsigned char> start, bool whole) {
    // Unless `start` is the whole file, its length is not the file's size and must not be matched
    // with a header's.
    if (const auto header = whole ? plainly_header(start, start.size()) : std::nullopt)
        return "reads as a " + std::string(header_layout(*header).what) + ": give --as header";
    constexpr std::size_t kTelling = 16 * dravelot::kProgramRecordSize;
    if ((kind == Kind::words || kind == Kind::packed) && start.size() >= kTelling &&
        dravelot::addresses_right(0, start.first(kTelling)))
        return std::string("reads as a program record file: give --as records");
    return std::nullopt;
}

}  // namespace cvinspect
