// Runs a command where host names are looked up from a name server that never answers, or from
// none at all (--none). Meant to run as `unshare -Urnm silentdns ...`: in namespaces of its own,
// it brings up their loopback, points /etc/resolv.conf at 127.0.0.1 there, and takes the name
// server's port without ever answering, so nothing outside the test is touched. Stop signals are
// passed on to the command, and its exit is ours (128 + a signal that ended it).
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t command = -1;

static void passOn(int signal)
{
    if (command > 0)
        kill(command, signal);
}

static int fail(const char *what)
{
    fprintf(stderr, "silentdns: %s: %s\n", what, strerror(errno));
    return 125;
}

int main(int argc, char *argv[])
{
    int first = 1;
    const int none = argc > 1 && strcmp(argv[1], "--none") == 0;
    first += none;
    if (argc <= first) {
        fprintf(stderr, "usage: unshare -Urnm silentdns [--none] COMMAND [ARGUMENT...]\n");
        return 125;
    }

    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq loopback;
    memset(&loopback, 0, sizeof loopback);
    strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        return fail("loopback");
    loopback.ifr_flags |= IFF_UP;
    if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return fail("loopback up");
    // An address beyond the loopback's: without one, a lookup asking only for the kinds of
    // address this machine has (AI_ADDRCONFIG) would be told at once that there are none.
    struct ifreq other;
    memset(&other, 0, sizeof other);
    strncpy(other.ifr_name, "lo:1", IFNAMSIZ - 1);
    struct sockaddr_in *otherAddress = (struct sockaddr_in *)&other.ifr_addr;
    otherAddress->sin_family = AF_INET;
    otherAddress->sin_addr.s_addr = htonl(0x0afe0001); // 10.254.0.1, inside these namespaces only
    if (ioctl(control, SIOCSIFADDR, &other) != 0)
        return fail("second address");
    close(control);

    char resolver[] = "/tmp/silentdns-XXXXXX";
    const int file = mkstemp(resolver);
    // One try, for longer than any program should wait: the program's own bound is what is seen.
    const char text[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    if (file < 0 || write(file, text, sizeof text - 1) != (ssize_t)(sizeof text - 1))
        return fail("resolver file");
    close(file);
    const int mounted = mount(resolver, "/etc/resolv.conf", NULL, MS_BIND, NULL);
    unlink(resolver); // the mount keeps it
    if (mounted != 0)
        return fail("/etc/resolv.conf");

    int server = -1;
    if (!none) {
        server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server < 0 || bind(server, (struct sockaddr *)&address, sizeof address) != 0)
            return fail("name server port");
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = passOn;
    for (int i = 0; i < 3; ++i)
        sigaction((int[]){SIGINT, SIGTERM, SIGHUP}[i], &action, NULL);
    command = fork();
    if (command < 0)
        return fail("fork");
    if (command == 0) {
        execvp(argv[first], argv + first);
        return fail(argv[first]);
    }
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(command, &status, WNOHANG);
        if (ended == command)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        struct pollfd query = {server, POLLIN, 0};
        if (poll(&query, server >= 0 ? 1 : 0, 50) > 0) {
            char ignored[512];
            if (recv(server, ignored, sizeof ignored, 0) < 0 && errno != EINTR)
                return fail("name server port");
        }
    }
}
