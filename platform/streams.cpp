// SPDX-License-Identifier: MIT
#include "streams.hpp"

#include <cerrno>

namespace platform {

int finish_output(std::FILE* stream) {
    errno = 0;
    int error = 0;
    // ferror also catches an earlier failed write, whose errno was cleared above.
    if (std::fflush(stream) != 0 || std::ferror(stream) != 0)
        error = errno != 0 ? errno : EIO;
    errno = 0;
    // fclose stands first, so it runs even after an error.
    if (std::fclose(stream) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    return error;
}

}  // namespace platform
