#include "platform/console.h"

#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

namespace {

StopRequests *current = nullptr;

// Runs on a thread of the system's: the request crosses to the program's thread queued.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    if (StopRequests *target = current)
        QMetaObject::invokeMethod(target, [target, signal] { emit target->requested(signal); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

StopRequests::StopRequests(QObject *parent)
    : QObject(parent)
{
    current = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequests::~StopRequests()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    current = nullptr;
}

void useBinaryStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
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
