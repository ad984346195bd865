// SPDX-License-Identifier: MIT
/* Runs a program and prints its peak resident size in KiB on standard output.
 *
 * The benchmark cannot take this figure from a child of its own: the kernel
 * carries the peak of the process that executes a program over into that
 * program, and a child of the Python interpreter starts out as big as the
 * interpreter. Started from this small program instead, the figure is the
 * program's own peak, or this program's if that is larger: an upper bound. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    struct rusage usage;
    int status;
    pid_t pid;

    if (argc < 2) {
        fputs("usage: peak_rss program [argument ...]\n", stderr);
        return 2;
    }
    if ((pid = fork()) < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execv(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("wait4");
        return 2;
    }
    printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
