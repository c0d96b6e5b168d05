/* Starts a program and reports how long it took to map its first window on the X display, and
 * its peak resident memory up to a moment later: mapwait PROGRAM [ARGS...] prints "MS KB". */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/select.h>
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
        fprintf(stderr, "usage: mapwait PROGRAM [ARGS...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "mapwait: no X display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    double mappedAt = -1;
    const int fd = ConnectionNumber(display);
    while (mappedAt < 0 && nowMs() - start < 20000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && mappedAt < 0)
                mappedAt = nowMs();
        }
        if (mappedAt >= 0)
            break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval wait = {0, 1000};
        select(fd + 1, &readable, NULL, NULL, &wait);
    }
    usleep(300 * 1000); /* let the first paint happen: it belongs to starting up */
    kill(child, SIGTERM);
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    XCloseDisplay(display);
    if (mappedAt < 0) {
        fprintf(stderr, "mapwait: no window was mapped\n");
        return 1;
    }
    printf("%.1f %ld\n", mappedAt - start, usage.ru_maxrss);
    return 0;
}
