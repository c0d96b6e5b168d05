#pragma once

#include <QObject>

namespace platform {

// Ctrl-C, a polite kill (SIGTERM, a console close) and a hang-up (SIGHUP: an SSH session that
// dropped) as a Qt signal, so that a program lets go of the port on its way out, and a write can
// finish what the board must not be left without. One at a time.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;

signals:
    // signal: its POSIX number (SIGINT, SIGTERM, SIGHUP), so that the exit status can be 128 + it.
    void requested(int signal);
};

// Bytes written to standard output reach it unchanged (Windows would turn LF into CR LF).
void useBinaryStandardOutput();

// Whether the file descriptor is a terminal a person watches (not a pipe or a file).
bool isTerminal(int fd);

// How many columns wide the terminal on fd is; 0 when it is no terminal or does not say.
int terminalColumns(int fd);

} // namespace platform
