#pragma once

#include "platform/portinfo.h"
#include "protocol/board.h"

#include <QIODevice>
#include <QStringList>

#include <functional>

namespace cli {

// The same number for the same kind of failure in every command.
enum Exit {
    kDone = 0,
    kBoardFailed = 1, // no answer, no acknowledgement, values not kept, the device went away
    kBadInput = 2, // the command line or a profile
    kPortFailed = 3, // the port could not be opened
};

// 128 + the signal's number, as a shell reports a program that a signal ended.
inline int stoppedBy(int signal)
{
    return 128 + signal;
}

// What the program meets of the world, so that tests can stand in for it.
struct Context
{
    QIODevice *out = nullptr; // results
    // out's file descriptor, or -1: a write that waits for room there still hears stop requests.
    int outDescriptor = -1;
    QIODevice *in = nullptr; // a profile given as -
    QIODevice *err = nullptr; // everything for a person
    std::function<QList<platform::PortInfo>()> listPorts = platform::availablePorts;
    QString environmentPort; // ROIPVOX_PORT
    // A person watches err: a write may show its progress on one line there.
    bool errIsTerminal = false;
    // Help is wrapped to this width; 0: the usual 80 columns.
    int columns = 0;
    // Where the system's own files (/proc, /sys, /etc, /run, /usr/lib/udev) are read, to say why a
    // port cannot be used.
    QString systemRoot = QStringLiteral("/");
};

// arguments as main receives them, the program's name first.
int run(Context &context, const QStringList &arguments);

} // namespace cli
