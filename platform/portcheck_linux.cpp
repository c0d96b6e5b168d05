#include "platform/portcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// A system path as it lies under root.
QString under(const QString &root, const QString &path)
{
    return root.isEmpty() || root == QLatin1String("/") ? path : QDir::cleanPath(root) + path;
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

QString linkTarget(const QString &path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(target, length));
}

std::optional<quint16> hexNumber(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok && value <= 0xffff ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

// The name as a user types it: ttyUSB0, pts/3.
QString nameUnderDev(const QString &node)
{
    return node.startsWith(QLatin1String("/dev/")) ? node.mid(5) : node;
}

// name:x:gid:members, or name:x:uid:gid:... for /etc/passwd: the lines split at colons.
QList<QStringList> colonFile(const QString &path)
{
    QList<QStringList> lines;
    for (const QByteArray &line : readSmallFile(path).split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << QString::fromUtf8(line).split(QLatin1Char(':'));
    }
    return lines;
}

QList<qint64> processIds(const QString &root)
{
    QList<qint64> ids;
    for (const QString &entry : QDir(under(root, QStringLiteral("/proc"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            ids << pid;
    }
    return ids;
}

QString commandOf(const QString &root, qint64 pid)
{
    const QString process = under(root, QStringLiteral("/proc/%1").arg(pid));
    const QString command = QString::fromUtf8(readSmallFile(process + QStringLiteral("/comm"))).trimmed();
    // The kernel keeps 15 characters of the name; the program's own first argument has it whole.
    const QByteArray first = readSmallFile(process + QStringLiteral("/cmdline")).split('\0').value(0);
    const QString whole = QFileInfo(QString::fromUtf8(first)).fileName();
    return command.size() == 15 && whole.startsWith(command) ? whole : command;
}

// The USB ids of the device above a sysfs folder, with the product's own name.
std::optional<UsbId> usbAbove(const QString &folder, const QString &sysRoot, QString *product)
{
    for (QString dir = folder; dir.startsWith(sysRoot) && dir.size() > sysRoot.size();
         dir = QFileInfo(dir).path()) {
        const auto vendor = hexNumber(QString::fromLatin1(readSmallFile(dir + QStringLiteral("/idVendor"))));
        const auto productId = hexNumber(QString::fromLatin1(readSmallFile(dir + QStringLiteral("/idProduct"))));
        if (vendor && productId) {
            *product = QString::fromUtf8(readSmallFile(dir + QStringLiteral("/product"))).trimmed();
            return UsbId{*vendor, *productId};
        }
    }
    return std::nullopt;
}

// What a udev rule line asks of a device's USB ids: ENV{PRODUCT}=="1a86/7523/*" (hexadecimal
// without leading zeros, as the kernel writes it) or ATTRS{idVendor} and ATTRS{idProduct}.
bool ruleLineClaims(const QString &line, UsbId id)
{
    static const QRegularExpression product(QStringLiteral(R"re(ENV\{PRODUCT\}=="([0-9a-fA-F]+)/([0-9a-fA-F]+)/)re"));
    static const QRegularExpression vendorAttribute(QStringLiteral(R"re(ATTRS?\{idVendor\}=="([0-9a-fA-F]+)")re"));
    static const QRegularExpression productAttribute(QStringLiteral(R"re(ATTRS?\{idProduct\}=="([0-9a-fA-F]+)")re"));
    const auto is = [](const QString &hex, quint16 value) { return hexNumber(hex) == value; };
    if (const auto match = product.match(line); match.hasMatch())
        return is(match.captured(1), id.vendor) && is(match.captured(2), id.product);
    const auto vendor = vendorAttribute.match(line);
    const auto productId = productAttribute.match(line);
    return vendor.hasMatch() && productId.hasMatch() && is(vendor.captured(1), id.vendor)
           && is(productId.captured(1), id.product);
}

} // namespace

bool portChecksAvailable()
{
    return true;
}

PortDevice portDevice(const QString &path, const QString &root)
{
    PortDevice device;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    device.node = resolved.isEmpty() ? path : resolved;
    device.name = nameUnderDev(device.node);
    struct stat status{};
    device.exists = ::stat(QFile::encodeName(device.node).constData(), &status) == 0;
    if (!device.exists || !S_ISCHR(status.st_mode))
        return device;
    // The kernel keeps no record of pseudo-terminals under /sys.
    device.isTerminal = device.node.startsWith(QLatin1String("/dev/pts/"));
    const QString number = QStringLiteral("%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
    const QString sysRoot = under(root, QStringLiteral("/sys"));
    const QString tty = QFileInfo(sysRoot + QStringLiteral("/dev/char/") + number).canonicalFilePath();
    if (!tty.isEmpty()) {
        device.isTerminal = QFileInfo(QFileInfo(tty).path()).fileName() == QLatin1String("tty");
        device.name = QFileInfo(tty).fileName();
        device.driver = QFileInfo(linkTarget(tty + QStringLiteral("/device/driver"))).fileName();
        const QString parent = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
        if (!parent.isEmpty())
            device.usb = usbAbove(parent, sysRoot, &device.usbProduct);
    }
    // The device manager's record of it: the links it made, the properties its rules set.
    const QByteArray record = readSmallFile(under(root, QStringLiteral("/run/udev/data/c") + number));
    for (const QByteArray &line : record.split('\n')) {
        if (line.startsWith("S:serial/by-id/"))
            device.byId << QStringLiteral("/dev/") + QString::fromUtf8(line.mid(2));
        else if (line == "E:ID_MM_DEVICE_IGNORE=1")
            device.modemManagerIgnores = true;
    }
    return device;
}

PortHolders portHolders(const QString &node, const QString &root)
{
    PortHolders holders;
    const bool ownSystem = under(root, QString()).isEmpty();
    const qint64 self = QCoreApplication::applicationPid();
    for (const qint64 pid : processIds(root)) {
        if (ownSystem && pid == self)
            continue;
        const QString fds = under(root, QStringLiteral("/proc/%1/fd").arg(pid));
        QDir folder(fds);
        if (!folder.isReadable()) {
            // A process that ended meanwhile is no one we could not see.
            if (QFileInfo::exists(fds))
                ++holders.unseen;
            continue;
        }
        for (const QString &fd : folder.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (linkTarget(fds + QLatin1Char('/') + fd) == node) {
                holders.seen << PortHolder{pid, commandOf(root, pid)};
                break;
            }
        }
    }
    return holders;
}

NodeAccess nodeAccess(const QString &node, const QString &root)
{
    NodeAccess access;
    const QByteArray encoded = QFile::encodeName(node);
    struct stat status{};
    if (::stat(encoded.constData(), &status) != 0)
        return access;
    access.mayUse = ::access(encoded.constData(), R_OK | W_OK) == 0;
    const char kinds[] = "-rwxrwxrwx";
    access.mode = S_ISCHR(status.st_mode) ? QStringLiteral("c") : QStringLiteral("-");
    for (int bit = 8; bit >= 0; --bit)
        access.mode += (status.st_mode & (1u << bit)) ? QLatin1Char(kinds[9 - bit]) : QLatin1Char('-');
    access.group = QString::number(status.st_gid);
    QStringList members;
    for (const QStringList &fields : colonFile(under(root, QStringLiteral("/etc/group")))) {
        if (fields.size() >= 4 && fields[2].toUInt() == status.st_gid && !fields[2].isEmpty()) {
            access.group = fields[0];
            members = fields[3].split(QLatin1Char(','), Qt::SkipEmptyParts);
            break;
        }
    }
    const uid_t uid = ::getuid();
    access.user = QString::number(uid);
    for (const QStringList &fields : colonFile(under(root, QStringLiteral("/etc/passwd")))) {
        if (fields.size() >= 4 && !fields[2].isEmpty() && fields[2].toUInt() == uid) {
            access.user = fields[0];
            access.inGroupListed = fields[3].toUInt() == status.st_gid || members.contains(fields[0]);
            break;
        }
    }
    access.inGroupNow = ::getegid() == status.st_gid;
    gid_t groups[NGROUPS_MAX];
    const int count = ::getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < count; ++i)
        access.inGroupNow = access.inGroupNow || groups[i] == status.st_gid;
    return access;
}

bool modemManagerRunning(const QString &root)
{
    for (const qint64 pid : processIds(root)) {
        const QByteArray name = readSmallFile(under(root, QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
        if (name == "ModemManager")
            return true;
    }
    return false;
}

QString brlttyRuleFor(UsbId id, const QString &root)
{
    QStringList seen;
    for (const QString &folder : {QStringLiteral("/usr/lib/udev/rules.d"), QStringLiteral("/lib/udev/rules.d")}) {
        for (const QString &name : QDir(under(root, folder)).entryList({QStringLiteral("*brltty*.rules")}, QDir::Files)) {
            if (seen.contains(name))
                continue; // /lib is /usr/lib on most systems now
            seen << name;
            // A rule of the same name in /etc/udev/rules.d replaces it (a link to /dev/null turns it off).
            QString file = folder + QLatin1Char('/') + name;
            const QString local = QStringLiteral("/etc/udev/rules.d/") + name;
            if (QFileInfo(under(root, local)).exists() || !linkTarget(under(root, local)).isEmpty())
                file = local;
            if (linkTarget(under(root, file)) == QLatin1String("/dev/null"))
                continue;
            for (const QByteArray &line : readSmallFile(under(root, file)).split('\n')) {
                if (!line.trimmed().startsWith('#') && ruleLineClaims(QString::fromUtf8(line), id))
                    return file;
            }
        }
    }
    return {};
}

std::optional<TakenAdapter> adapterTakenByBrltty(const QString &root)
{
    const QString devices = under(root, QStringLiteral("/sys/bus/usb/devices"));
    for (const QString &entry : QDir(devices).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString device = devices + QLatin1Char('/') + entry;
        const auto vendor = hexNumber(QString::fromLatin1(readSmallFile(device + QStringLiteral("/idVendor"))));
        const auto product = hexNumber(QString::fromLatin1(readSmallFile(device + QStringLiteral("/idProduct"))));
        if (!vendor || !product)
            continue;
        const UsbId id{*vendor, *product};
        const QString rule = brlttyRuleFor(id, root);
        if (rule.isEmpty())
            continue;
        // A serial port of its own hangs below one of its interfaces: ttyUSB0, or tty/ttyACM0.
        bool hasPort = false;
        for (const QString &interface : QDir(device).entryList({entry + QStringLiteral(":*")}, QDir::Dirs))
            hasPort = hasPort || !QDir(device + QLatin1Char('/') + interface).entryList({QStringLiteral("tty*")}, QDir::Dirs).isEmpty();
        if (!hasPort)
            return TakenAdapter{id, rule};
    }
    return std::nullopt;
}

ConsoleUse consoleUse(const QString &name, const QString &root)
{
    ConsoleUse use;
    const QString cmdline = QString::fromUtf8(readSmallFile(under(root, QStringLiteral("/proc/cmdline"))));
    for (const QString &word : cmdline.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (word.startsWith(QLatin1String("console=")) && word.mid(8).section(QLatin1Char(','), 0, 0) == name)
            use.kernelConsole = word;
    }
    // systemd's names for the instance: a slash becomes a dash.
    const QString instance = QString(name).replace(QLatin1Char('/'), QLatin1Char('-'));
    for (const QString &template_ : {QStringLiteral("serial-getty@"), QStringLiteral("getty@")}) {
        const QString unit = template_ + instance + QStringLiteral(".service");
        const auto wanted = [&](const QString &folder) {
            const QDir dir(under(root, folder));
            for (const QString &wants : dir.entryList({QStringLiteral("*.wants")}, QDir::Dirs)) {
                if (QFileInfo(dir.filePath(wants + QLatin1Char('/') + unit)).isSymLink())
                    return true;
            }
            return false;
        };
        if (wanted(QStringLiteral("/etc/systemd/system")))
            use.enabledGettys << unit;
        else if (wanted(QStringLiteral("/run/systemd/generator"))
                 || QFileInfo(under(root, QStringLiteral("/run/systemd/units/invocation:") + unit)).isSymLink())
            use.otherGettys << unit;
    }
    return use;
}

} // namespace platform
