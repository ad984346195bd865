// SPDX-License-Identifier: MIT
/* The yardstick for start-up cost: the smallest sensible C program that copies
 * one file to another through stdio. */
#include <stdio.h>

int main(int argc, char** argv) {
    char buffer[4096];
    size_t n;
    FILE *in, *out;

    if (argc != 3)
        return 1;
    if ((in = fopen(argv[1], "rb")) == NULL)
        return 1;
    if ((out = fopen(argv[2], "wb")) == NULL) {
        fclose(in);
        return 1;
    }
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        if (fwrite(buffer, 1, n, out) != n)
            break;
    fclose(in);
    return fclose(out) == 0 && n == 0 ? 0 : 1;
}
