#pragma once

#include <QByteArrayList>
#include <QString>

#include <optional>

namespace platform {

// The names of the serial ports, by the rules Qt's port list applies to what the system's device
// manager knows (udev), read straight from sysfs: a few dozen file operations where asking the
// device manager takes thousands, which was most of the window's start-up beyond its form.
//   - a tty with a parent device is a port, but one on the serial8250 driver only when its device
//     node answers as a real UART (the driver makes 32 nodes whether or not a chip is there);
//   - a tty without a parent device is a port only as Bluetooth (rfcomm0 to rfcomm255), the
//     tty0tty null modem (tnt*) or a USB gadget (ttyGS*).
// In the order the device manager enumerates them (by their sysfs path). Nothing when sysfs
// cannot be read: the caller asks Qt then.
std::optional<QByteArrayList> sysfsPortNames(const QString &sysRoot = QStringLiteral("/sys"),
                                             const QString &devRoot = QStringLiteral("/dev"));

} // namespace platform
