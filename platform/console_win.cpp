#include "platform/console.h"

#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

namespace {

// The system ends the program this long after a console close, a logoff or a shutdown at the
// latest, whatever the handler does.
constexpr DWORD kSystemAllowanceMs = 5000;

// Read by the system's handler threads, cleared by the program's thread: the handler holds the
// lock shared while it posts, so the destructor, taking it exclusive, never returns under it.
std::atomic<StopRequests *> current{nullptr};
SRWLOCK handoff = SRWLOCK_INIT;

// Set once the program is finished; kept for the whole run, as a handler may still wait on it.
HANDLE finishedEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Runs on a thread of the system's: the request crosses to the program's thread queued.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    bool posted = false;
    AcquireSRWLockShared(&handoff);
    if (StopRequests *target = current.load()) {
        QMetaObject::invokeMethod(target, [target, signal] { emit target->requested(signal); }, Qt::QueuedConnection);
        posted = true;
    }
    ReleaseSRWLockShared(&handoff);
    if (!posted)
        return FALSE; // the system's own handling: the program ends
    // Returning from these ends the program at once: first it finishes what it must (a write
    // that reached the board) and lets go of the port.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finishedEvent(), kSystemAllowanceMs);
    return TRUE;
}

} // namespace

StopRequests::StopRequests(QObject *parent)
    : QObject(parent)
{
    ResetEvent(finishedEvent());
    current.store(this);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequests::~StopRequests()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    AcquireSRWLockExclusive(&handoff);
    current.store(nullptr);
    ReleaseSRWLockExclusive(&handoff);
    finished();
}

void StopRequests::finished()
{
    SetEvent(finishedEvent());
}

int StopRequests::waitUntilWritable(int) const
{
    return 0;
}

void useBinaryStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

QString holdClosedDescriptor(int fd)
{
    if (_get_osfhandle(fd) != -1)
        return {};
    const QString reason = QString::fromLocal8Bit(std::strerror(EBADF));
    const int null = _open("NUL", _O_RDWR | _O_BINARY);
    if (null >= 0 && null != fd) {
        _dup2(null, fd);
        _close(null);
    }
    return reason;
}

QString closeDescriptor(int fd)
{
    return _close(fd) == 0 ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

bool isTerminal(int fd)
{
    return _isatty(fd) != 0;
}

int terminalColumns(int fd)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (!_isatty(fd) || !GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace platform
