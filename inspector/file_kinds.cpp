// SPDX-License-Identifier: MIT
#include "file_kinds.hpp"

#include <algorithm>

#include "header_layout.hpp"

namespace cvinspect {

// The match is exact and case-sensitive: "raw" is found, "Raw" or an empty name is not.
std::optional<Kind> parse_kind(std::string_view name) {
    for (const KindName& entry : kKindNames)
        if (entry.name == name)
            return entry.kind;
    return std::nullopt;
}

const KindName& kind_name(Kind kind) {
    // The result is dereferenced without a test for the end, so a new Kind needs its row in
    // kKindNames.
    return *std::find_if(kKindNames.begin(), kKindNames.end(),
                         [kind](const KindName& entry) { return entry.kind == kind; });
}

std::string kind_list() {
    std::string list;
    for (const KindName& entry : kKindNames) {
        if (!list.empty())
            list += ", ";
        list += entry.name;
    }
    return list;
}

std::optional<HeaderKind> recognise_header(std::span<const unsigned char> start,
                                           std::uint64_t size) {
    // Size and magic must both match; a start shorter than the magic matches no layout.
    for (const HeaderLayout& layout : kHeaderLayouts)
        if (size == layout.image.size() && has_magic(layout, start))
            return layout.kind;
    return std::nullopt;
}

}  // namespace cvinspect
