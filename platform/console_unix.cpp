#include "platform/console.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int wakeUp[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kStopSignals)];
bool installed[std::size(kStopSignals)] = {};
volatile std::sig_atomic_t stopAsked = 0;

// Only async-signal-safe work here: the signal's number down a socket, read later by the event loop.
void onSignal(int signal)
{
    stopAsked = 1;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(wakeUp[1], &byte, 1);
}

} // namespace

StopRequests::StopRequests(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeUp) != 0)
        return;
    ::fcntl(wakeUp[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char received[16];
        const ssize_t count = ::read(wakeUp[0], received, sizeof received);
        for (ssize_t i = 0; i < count; ++i)
            emit requested(received[i]);
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        // A signal ignored when we started (nohup, trap '' HUP, a service manager told to) stays
        // ignored: whoever started us asked for that.
        installed[i] = ::sigaction(kStopSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN
                       && ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopRequests::~StopRequests()
{
    if (wakeUp[0] < 0)
        return;
    // Once a stop was asked for, the program is on its way out with the status that stop gave it:
    // the same request again (a dropped session sends SIGHUP twice) must not end it by the
    // signal's default meanwhile.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (installed[i])
            ::sigaction(kStopSignals[i], stopAsked ? &ignore : &previous[i], nullptr);
        installed[i] = false;
    }
    ::close(wakeUp[0]);
    ::close(wakeUp[1]);
    wakeUp[0] = wakeUp[1] = -1;
}

// A signal's handler returns at once here; the system waits for nothing.
void StopRequests::finished()
{
}

int StopRequests::waitUntilWritable(int fd) const
{
    for (;;) {
        pollfd watched[] = {{fd, POLLOUT, 0}, {wakeUp[0], POLLIN, 0}};
        if (::poll(watched, wakeUp[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue; // the signal's byte is on its way to the wake-up socket
            return 0; // the write says what is wrong
        }
        // Looked at, not taken: the event loop tells it as it tells every request.
        char signal = 0;
        if ((watched[1].revents & POLLIN) && ::recv(wakeUp[0], &signal, 1, MSG_PEEK | MSG_DONTWAIT) == 1)
            return signal;
        if (watched[0].revents != 0)
            return 0;
    }
}

void useBinaryStandardOutput()
{
    // Already binary here. A reader that went away (`| head`) must end the output, not the
    // program: it still has a port to let go of.
    ::signal(SIGPIPE, SIG_IGN);
}

QString holdClosedDescriptor(int fd)
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return {};
    const QString reason = QString::fromLocal8Bit(std::strerror(EBADF));
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return reason;
}

QString closeDescriptor(int fd)
{
    return ::close(fd) == 0 || errno == EINTR ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

int terminalColumns(int fd)
{
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace platform
