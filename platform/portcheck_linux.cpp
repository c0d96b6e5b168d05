#include "platform/portcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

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
    // Only the kernel's own line end goes: a name may hold newlines and spaces of its own.
    QByteArray command = readSmallFile(process + QStringLiteral("/comm"));
    if (command.endsWith('\n'))
        command.chop(1);
    // The kernel keeps 15 bytes of the name; the program's own first argument has it whole.
    QByteArray whole = readSmallFile(process + QStringLiteral("/cmdline")).split('\0').value(0);
    whole = whole.mid(whole.lastIndexOf('/') + 1);
    return shownText(QString::fromUtf8(command.size() == 15 && whole.startsWith(command) ? whole : command));
}

// systemd keeps each service's processes in a cgroup of its name: 0::/system.slice/svxlink.service.
// A user's own services (below user.slice) are left out: 'sudo systemctl stop' does not reach them.
QString serviceOf(const QString &root, qint64 pid)
{
    for (const QByteArray &line : readSmallFile(under(root, QStringLiteral("/proc/%1/cgroup").arg(pid))).split('\n')) {
        const QString path = QString::fromUtf8(line).section(QLatin1Char(':'), 2);
        if (path.contains(QLatin1String("/user.slice")))
            continue;
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
            if (part->endsWith(QLatin1String(".service")))
                return shownText(*part);
        }
    }
    return {};
}

// Whether a terminal driver has this major number, as the kernel lists them:
// "usbserial            /dev/ttyUSB   188 0-511 serial".
bool terminalMajor(const QString &root, unsigned number)
{
    for (const QByteArray &line : readSmallFile(under(root, QStringLiteral("/proc/tty/drivers"))).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 3 && fields.at(fields.size() - 3).toUInt() == number)
            return true;
    }
    return false;
}

// The USB ids of the device above a sysfs folder, with the product's own name.
std::optional<UsbId> usbAbove(const QString &folder, const QString &sysRoot, QString *product)
{
    for (QString dir = folder; dir.startsWith(sysRoot) && dir.size() > sysRoot.size();
         dir = QFileInfo(dir).path()) {
        const auto vendor = hexNumber(QString::fromLatin1(readSmallFile(dir + QStringLiteral("/idVendor"))));
        const auto productId = hexNumber(QString::fromLatin1(readSmallFile(dir + QStringLiteral("/idProduct"))));
        if (vendor && productId) {
            *product = shownText(QString::fromUtf8(readSmallFile(dir + QStringLiteral("/product"))).trimmed());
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
    device.isTerminal
        = device.node.startsWith(QLatin1String("/dev/pts/")) || terminalMajor(root, major(status.st_rdev));
    const QString number = QStringLiteral("%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
    const QString sysRoot = under(root, QStringLiteral("/sys"));
    const QString tty = QFileInfo(sysRoot + QStringLiteral("/dev/char/") + number).canonicalFilePath();
    if (!tty.isEmpty()) {
        device.isTerminal = device.isTerminal || QFileInfo(QFileInfo(tty).path()).fileName() == QLatin1String("tty");
        device.name = shownText(QFileInfo(tty).fileName());
        device.driver = shownText(QFileInfo(linkTarget(tty + QStringLiteral("/device/driver"))).fileName());
        const QString parent = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
        if (!parent.isEmpty())
            device.usb = usbAbove(parent, sysRoot, &device.usbProduct);
    }
    // The device manager's record of it: the links it made, the properties its rules set.
    const QByteArray record = readSmallFile(under(root, QStringLiteral("/run/udev/data/c") + number));
    for (const QByteArray &line : record.split('\n')) {
        if (line.startsWith("S:serial/by-id/"))
            device.byId << shownText(QStringLiteral("/dev/") + QString::fromUtf8(line.mid(2)));
        else if (line == "E:ID_MM_DEVICE_IGNORE=1")
            device.modemManagerIgnores = true;
    }
    return device;
}

PortHolders portHolders(const QString &node, const QString &root)
{
    PortHolders holders;
    struct stat wanted{};
    if (::stat(QFile::encodeName(node).constData(), &wanted) != 0 || !S_ISCHR(wanted.st_mode))
        return holders;
    // Each mount of /dev/pts numbers its terminals from 0: there the file system tells them apart too.
    const bool pseudoTerminal = major(wanted.st_rdev) >= 136 && major(wanted.st_rdev) <= 143;
    const bool ownSystem = under(root, QString()).isEmpty();
    const qint64 self = QCoreApplication::applicationPid();
    for (const qint64 pid : processIds(root)) {
        if (ownSystem && pid == self)
            continue;
        const QString process = under(root, QStringLiteral("/proc/%1").arg(pid));
        const QString fds = process + QStringLiteral("/fd");
        QDir folder(fds);
        if (!folder.isReadable()) {
            // A process that ended meanwhile is no one we could not see, nor is a kernel thread,
            // which has no command line and no files.
            if (QFileInfo::exists(fds) && !readSmallFile(process + QStringLiteral("/cmdline")).isEmpty())
                ++holders.unseen;
            continue;
        }
        // Any name of the device counts (a by-id link, a second node): its number decides.
        for (const QString &fd : folder.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat status{};
            if (::stat(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), &status) != 0
                || !S_ISCHR(status.st_mode) || status.st_rdev != wanted.st_rdev
                || (pseudoTerminal && status.st_dev != wanted.st_dev))
                continue;
            const QString command = commandOf(root, pid);
            // Empty: it ended between its descriptors and its name.
            if (!command.isEmpty())
                holders.seen << PortHolder{pid, command, serviceOf(root, pid)};
            break;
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
    access.groupMayUse = (status.st_mode & S_IRGRP) && (status.st_mode & S_IWGRP);
    const char kinds[] = "-rwxrwxrwx";
    access.mode = S_ISCHR(status.st_mode) ? QStringLiteral("c") : QStringLiteral("-");
    for (int bit = 8; bit >= 0; --bit)
        access.mode += (status.st_mode & (1u << bit)) ? QLatin1Char(kinds[9 - bit]) : QLatin1Char('-');

    // What the process has decides first: its groups may come from LDAP or sssd, which /etc/group
    // never lists.
    access.inGroupNow = ::getegid() == status.st_gid;
    gid_t groups[NGROUPS_MAX];
    const int count = ::getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < count; ++i)
        access.inGroupNow = access.inGroupNow || groups[i] == status.st_gid;

    const uid_t uid = ::getuid();
    access.user = QString::number(uid);
    access.owner = QString::number(status.st_uid);
    access.group = QString::number(status.st_gid);
    if (under(root, QString()).isEmpty()) {
        // The system's own user database, whatever stands behind it.
        if (const struct group *entry = ::getgrgid(status.st_gid))
            access.group = QString::fromLocal8Bit(entry->gr_name);
        if (const struct passwd *entry = ::getpwuid(status.st_uid))
            access.owner = QString::fromLocal8Bit(entry->pw_name);
        if (const struct passwd *entry = ::getpwuid(uid)) {
            access.user = QString::fromLocal8Bit(entry->pw_name);
            const QByteArray name(entry->pw_name);
            const gid_t primary = entry->pw_gid;
            int listed = NGROUPS_MAX;
            std::vector<gid_t> memberOf(listed);
            if (::getgrouplist(name.constData(), primary, memberOf.data(), &listed) >= 0) {
                for (int i = 0; i < listed; ++i)
                    access.inGroupListed = access.inGroupListed || memberOf[i] == status.st_gid;
            }
        }
    } else {
        QStringList members;
        for (const QStringList &fields : colonFile(under(root, QStringLiteral("/etc/group")))) {
            if (fields.size() >= 4 && !fields[2].isEmpty() && fields[2].toUInt() == status.st_gid) {
                access.group = fields[0];
                members = fields[3].split(QLatin1Char(','), Qt::SkipEmptyParts);
                break;
            }
        }
        for (const QStringList &fields : colonFile(under(root, QStringLiteral("/etc/passwd")))) {
            if (fields.size() < 4 || fields[2].isEmpty())
                continue;
            if (fields[2].toUInt() == status.st_uid)
                access.owner = fields[0];
            if (fields[2].toUInt() == uid) {
                access.user = fields[0];
                access.inGroupListed = fields[3].toUInt() == status.st_gid || members.contains(fields[0]);
            }
        }
    }
    access.inGroupListed = access.inGroupListed || access.inGroupNow;
    access.group = shownText(access.group);
    access.owner = shownText(access.owner);
    access.user = shownText(access.user);
    // root and tty are the whole system's, and a group named after the user is that user's own.
    access.groupIsForPorts = status.st_gid != 0 && access.group != QLatin1String("tty") && access.group != access.user;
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
            use.kernelConsole = shownText(word);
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
