#pragma once

#include <QObject>
#include <QString>

namespace platform {

// Ctrl-C, a polite kill (SIGTERM, a console close) and a hang-up (SIGHUP: an SSH session that
// dropped) as a Qt signal, so that a program lets go of the port on its way out, and a write can
// finish what the board must not be left without. One at a time.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    explicit StopRequests(QObject *parent = nullptr);
    // Says finished() too.
    ~StopRequests() override;

    // The program has finished what it finishes before ending and let go of the port. Windows ends
    // a program as soon as its handler returns from a console close, a logoff or a shutdown, so the
    // handler waits for this (at most the 5 s the system allows) before it returns. From the
    // program's thread.
    void finished();

    // Waits until the descriptor fd takes bytes (or would fail at once) and returns 0, or until a
    // stop request comes first and returns its signal's number: a write to a pipe that nobody
    // reads must not make the program deaf to a stop. requested() still tells that request.
    // Where the system offers no such wait (Windows), 0 at once: the write waits as it would.
    int waitUntilWritable(int fd) const;

signals:
    // signal: its POSIX number (SIGINT, SIGTERM, SIGHUP), so that the exit status can be 128 + it.
    void requested(int signal);
};

// Bytes written to standard output reach it unchanged (Windows would turn LF into CR LF).
void useBinaryStandardOutput();

// A standard descriptor (0, 1, 2) that was closed when the program started is held on the null
// device, so that no port is ever opened as it and written to as output. Returns the system's
// reason why it could not be used, or an empty text when it was open.
QString holdClosedDescriptor(int fd);

// Closes fd, the last place a write can fail (a file on a network disk says only then); the
// system's reason, or an empty text when it closed cleanly.
QString closeDescriptor(int fd);

// Whether the file descriptor is a terminal a person watches (not a pipe or a file).
bool isTerminal(int fd);

// How many columns wide the terminal on fd is; 0 when it is no terminal or does not say.
int terminalColumns(int fd);

} // namespace platform
