#include "cli/portlock.h"

#include "cli/roipvoxctl.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace cli {

namespace {

// Where serial lock files live, in the order Qt's serial port looks for them, so that ours between
// two exchanges is the very file its open takes.
QString lockFolder(const QString &fileName)
{
    const QStringList folders{QStringLiteral("/var/lock"),
                              QStringLiteral("/etc/locks"),
                              QStringLiteral("/var/spool/locks"),
                              QStringLiteral("/var/spool/uucp"),
                              QStringLiteral("/tmp"),
                              QStringLiteral("/var/tmp"),
                              QStringLiteral("/var/lock/lockdev"),
                              QStringLiteral("/run/lock"),
                              QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFileInfo::exists(folder + fileName) || info.isWritable()))
            return folder;
    }
    return {};
}

// Qt names the lock after the port as it was opened, less /dev/: LCK..ttyUSB0, LCK..pts_3.
QString serialLockFile(const QString &path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    const QString folder = lockFolder(name);
    return folder.isEmpty() ? QString() : folder + name;
}

std::unique_ptr<QLockFile> lockAt(const QString &file)
{
    auto lock = std::make_unique<QLockFile>(file);
    // A monitor holds it for days: only a process that is gone leaves a stale lock.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

Result<> PortLock::take(const QString &path)
{
    // The device itself, so that a link and the name it points to are one port.
    const QFileInfo device(path);
    QString target = device.canonicalFilePath();
    if (target.isEmpty())
        target = device.absoluteFilePath();
    const QString name = QStringLiteral("/roipvoxctl..") + QString(target).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder = lockFolder(name);
    if (!folder.isEmpty()) {
        auto own = lockAt(folder + name);
        if (!own->tryLock(0)) {
            if (own->error() == QLockFile::LockFailedError) {
                qint64 pid = 0;
                QString host, application;
                own->getLockInfo(&pid, &host, &application);
                return Failure{kPortFailed,
                               QStringLiteral("%1 is in use by another roipvoxctl (process %2). Wait for it to end, "
                                              "and try again.")
                                   .arg(path)
                                   .arg(pid)};
            }
        } else {
            m_own = std::move(own);
        }
    }
    if (const QString serial = serialLockFile(path); !serial.isEmpty())
        m_serial = lockAt(serial);
    afterClose();
    return Done{};
}

void PortLock::beforeOpen()
{
    if (m_serial)
        m_serial->unlock();
}

void PortLock::afterClose()
{
    // Another program that holds it now keeps it: our next open then says the port is in use.
    if (m_serial)
        m_serial->tryLock(0);
}

} // namespace cli
