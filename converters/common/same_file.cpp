// POSIX version; a Windows port can compare with std::filesystem::equivalent.
#include "same_file.hpp"

#include <sys/stat.h>

bool same_regular_file(std::FILE* input, const char* output_path)
{
    struct stat in {};
    struct stat out {};
    if (fstat(fileno(input), &in) != 0 || stat(output_path, &out) != 0)
        return false;
    return S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}
