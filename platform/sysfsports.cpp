/*
 * Lists the serial ports by walking the entries of class/tty under the given sysfs root. An entry
 * is judged by its name and links where possible; a device node is opened only for a tty whose
 * driver link ends in serial8250. The names that pass are kept with their resolved sysfs paths,
 * sorted by those paths, and returned without them.
 */
#include "platform/sysfsports.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

struct Tty
{
    QString syspath;
    QByteArray name;
};

// A UART that the serial8250 driver only reserved a node for reports no type.
bool answersAsUart(const QString &node)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming this process's controlling terminal.
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool uart = ::ioctl(fd, TIOCGSERIAL, &info) != -1 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return uart;
}

QByteArray linkTarget(const QByteArray &path)
{
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the length it returns has to bound the copy.
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length < 0 ? QByteArray() : QByteArray(target, length);
}

bool isPortWithoutParent(const QByteArray &name)
{
    if (name.startsWith("rfcomm")) {
        bool number = false;
        const int index = name.mid(6).toInt(&number);
        return number && index >= 0 && index <= 255;
    }
    return name.startsWith("tnt") || name.startsWith("ttyGS");
}

// Path order component by component, as the device manager sorts what it enumerates.
bool beforeInPathOrder(const Tty &a, const Tty &b)
{
    // Comparing whole strings would put /a-b before /a/b, since '-' sorts below '/'; by
    // components, a comes before a-b and the order turns round.
    const QStringList left = a.syspath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList right = b.syspath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](const QString &x, const QString &y) {
                                            return x.toUtf8() < y.toUtf8();
                                        });
}

} // namespace

std::optional<QByteArrayList> sysfsPortNames(const QString &sysRoot, const QString &devRoot)
{
    const QByteArray classFolder = QFile::encodeName(sysRoot) + "/class/tty/";
    DIR *folder = ::opendir(classFolder.constData());
    if (!folder)
        return std::nullopt;
    std::vector<Tty> ports;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        const QByteArray tty = classFolder + name;
        // Most ttys are virtual consoles with no parent device: one call tells.
        if (::access((tty + "/device").constData(), F_OK) != 0) {
            if (!isPortWithoutParent(name))
                continue;
        } else {
            // Without a driver link the name is empty, so the tty counts as a port and its node is
            // not opened.
            const QByteArray driver = linkTarget(tty + "/device/driver");
            if (driver.mid(driver.lastIndexOf('/') + 1) == "serial8250"
                && !answersAsUart(devRoot + QLatin1Char('/') + QFile::decodeName(name)))
                continue;
        }
        char syspath[PATH_MAX];
        // If the path cannot be resolved, the class path stands in for it and the port is still
        // listed.
        ports.push_back({QFile::decodeName(::realpath(tty.constData(), syspath) ? syspath : tty.constData()), name});
    }
    ::closedir(folder);
    std::stable_sort(ports.begin(), ports.end(), beforeInPathOrder);
    QByteArrayList names;
    for (const Tty &port : ports)
        names << port.name;
    return names;
}

} // namespace platform
