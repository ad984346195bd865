// SPDX-License-Identifier: MIT
#include "output_space.hpp"

#ifdef __linux__
#include <fcntl.h>
#endif

namespace converters {

bool reserve_output_space(std::FILE* output, std::uint64_t length) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    const int descriptor = fileno(output);
    // A length beyond what off_t holds cannot be reserved; nothing is asked.
    if (descriptor < 0 || length == 0 || length > std::uint64_t{INT64_MAX})
        return false;
    return fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0;
#else
    static_cast<void>(output);
    static_cast<void>(length);
    return false;
#endif
}

}  // namespace converters
