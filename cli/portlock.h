#pragma once

#include "cli/result.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace cli {

// The port held for a whole command, across exchanges that each open and close the line: no other
// roipvoxctl, and no program that honours the serial lock files (LCK..NAME), takes it in between.
// Qt's serial port takes LCK..NAME itself while the line is open; between two exchanges we hold
// that same file, and beside it, for the whole command, a lock of our own on the device itself (a
// /dev/serial/by-id/... link and the name it points to are one port), which names our process to
// a second roipvoxctl.
class PortLock
{
public:
    PortLock() = default;
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // Fails with kPortFailed when another roipvoxctl holds the port, naming it. Where no lock can
    // be made at all (no folder we may write in), the command goes on without.
    Result<> take(const QString &path);
    // The line is about to open: Qt's serial port takes LCK..NAME itself.
    void beforeOpen();
    // The line closed: LCK..NAME is ours again until the next open or the end.
    void afterClose();

private:
    std::unique_ptr<QLockFile> m_own;
    std::unique_ptr<QLockFile> m_serial;
};

} // namespace cli
