/* Starts a program and reports how long it ran until it exited and its peak resident memory:
 * exitwait PROGRAM [ARGS...] prints "MS KB". A small C parent, so that the memory the child had
 * before its exec (its parent's) stays far below any Qt program's. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: exitwait PROGRAM [ARGS...]\n");
        return 2;
    }
    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    const double ranMs = nowMs() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "exitwait: %s failed\n", argv[1]);
        return 1;
    }
    printf("%.2f %ld\n", ranMs, usage.ru_maxrss);
    return 0;
}
