#pragma once

#include "platform/serialport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the system knows around a serial port, for saying why it cannot be used. Everything is read
// from the system's own files (/proc, /sys, /etc, /run, /usr/lib/udev) under root, which is "/" in
// use and a folder of made-up files in tests; the port's device node itself is only looked at,
// never opened. Where a system keeps none of these files (Windows), portChecksAvailable() is false
// and every answer is empty.
namespace platform {

bool portChecksAvailable();

struct UsbId
{
    quint16 vendor = 0;
    quint16 product = 0;
};

// "1a86:7523"
QString usbIdText(UsbId id);

// Text from outside (a process's name, an adapter's own name) as it may reach a terminal: control
// characters written as \x1b, and at most 64 characters, so that no name moves the cursor, clears
// the screen or starts a line of its own.
QString shownText(const QString &text);

struct PortDevice
{
    QString node; // the device node, links resolved: /dev/ttyUSB0
    QString name; // as the kernel names it: ttyUSB0; pts/3 for a node it keeps no record of
    bool exists = false;
    bool isTerminal = false; // a terminal line, not /dev/null or a disk that every daemon may hold
    QStringList byId; // the /dev/serial/by-id/ names the device manager gave it
    QString driver; // ch341-uart; empty when no device stands behind the port (a pseudo-terminal)
    std::optional<UsbId> usb;
    QString usbProduct; // as the adapter names itself
    bool modemManagerIgnores = false; // a udev rule marked it ID_MM_DEVICE_IGNORE
};
PortDevice portDevice(const QString &path, const QString &root = QStringLiteral("/"));

struct PortHolder
{
    qint64 pid = 0;
    QString command;
    QString service; // the systemd system service it runs in: svxlink.service; empty for none
};

struct PortHolders
{
    QList<PortHolder> seen;
    // Processes whose open files this one may not look at (another user's, without root); kernel
    // threads, which hold no files, are not counted.
    int unseen = 0;
};
// Every process but this one that has node open.
PortHolders portHolders(const QString &node, const QString &root = QStringLiteral("/"));
// "ttyUSB0 is open in svxlink (PID 812); stop it first."
QString heldText(const QString &name, const QList<PortHolder> &holders);

// A problem in two parts: what is wrong, and the one thing that puts it right.
struct Advice
{
    QString problem;
    QString fix;
    bool isEmpty() const { return problem.isEmpty(); }
    // "problem: fix."
    QString sentence() const;
};

struct NodeAccess
{
    QString owner; // the node's owner: root
    QString group; // the node's group: dialout
    QString mode; // crw-rw----
    QString user;
    bool mayUse = false; // this process may read and write it
    bool groupMayUse = false; // the mode lets the group read and write it
    // Not root, tty or the user's own: a group that exists to share serial ports, worth joining.
    bool groupIsForPorts = false;
    bool inGroupNow = false; // this process has the group
    bool inGroupListed = false; // the user database gives it (or this process has it already)
};
NodeAccess nodeAccess(const QString &node, const QString &root = QStringLiteral("/"));
// Empty when the process may use the node. The mode is not in it: the caller shows it once.
Advice accessAdvice(const NodeAccess &access, const QString &node);

bool modemManagerRunning(const QString &root = QStringLiteral("/"));
// How to keep ModemManager from probing the adapter.
Advice modemManagerAdvice(const QString &name, UsbId id);

// The brltty udev rule file (as the system names it) that claims this USB id for a braille
// display, or empty.
QString brlttyRuleFor(UsbId id, const QString &root = QStringLiteral("/"));
Advice brlttyAdvice(UsbId id, const QString &ruleFile, bool portGone);

// A USB device plugged in now that a brltty rule claims and that has no serial port: brltty took it.
struct TakenAdapter
{
    UsbId id;
    QString ruleFile;
};
std::optional<TakenAdapter> adapterTakenByBrltty(const QString &root = QStringLiteral("/"));

// A login prompt or the kernel's console on the port.
struct ConsoleUse
{
    QString kernelConsole; // console=ttyS0,115200 from the kernel's command line
    QStringList enabledGettys; // serial-getty@ttyS0.service, enabled by someone
    QStringList otherGettys; // made from console= at boot, or running without being enabled
};
ConsoleUse consoleUse(const QString &name, const QString &root = QStringLiteral("/"));

// Why path did not open, in a sentence or two that end with what to do; empty when nothing more
// is known than the reason itself.
QString openFailureCause(const QString &path, SerialError::Reason reason, const QString &root = QStringLiteral("/"));

} // namespace platform
