#include "platform/portcheck.h"

namespace platform {

QString usbIdText(UsbId id)
{
    return QStringLiteral("%1:%2").arg(id.vendor, 4, 16, QLatin1Char('0')).arg(id.product, 4, 16, QLatin1Char('0'));
}

QString heldText(const QString &name, const QList<PortHolder> &holders)
{
    QStringList who;
    for (const PortHolder &holder : holders)
        who << QStringLiteral("%1 (PID %2)").arg(holder.command).arg(holder.pid);
    const QString last = who.takeLast();
    const QString all = who.isEmpty() ? last : who.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("%1 is open in %2; stop %3 first.")
        .arg(name, all, holders.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QString Advice::sentence() const
{
    return problem + QStringLiteral(": ") + fix + QLatin1Char('.');
}

Advice accessAdvice(const NodeAccess &access, const QString &node)
{
    if (access.mayUse)
        return {};
    if (!access.inGroupListed) {
        return {QStringLiteral("you are not in the %1 group").arg(access.group),
                QStringLiteral("run 'sudo usermod -aG %1 \"$USER\"', then log in again").arg(access.group)};
    }
    // A login takes its groups when it starts: usermod changes the file, not the running session.
    if (!access.inGroupNow) {
        return {QStringLiteral("you are in the %1 group, but this login started before you were added").arg(access.group),
                QStringLiteral("log out and in again (or run 'newgrp %1')").arg(access.group)};
    }
    return {QStringLiteral("the %1 group may not read and write it (%2)").arg(access.group, access.mode),
            QStringLiteral("run 'sudo chmod g+rw %1' (a udev rule sets it again at the next plug-in)").arg(node)};
}

Advice modemManagerAdvice(const QString &name, UsbId id)
{
    const QString hexVendor = QStringLiteral("%1").arg(id.vendor, 4, 16, QLatin1Char('0'));
    const QString hexProduct = QStringLiteral("%1").arg(id.product, 4, 16, QLatin1Char('0'));
    return {QStringLiteral("ModemManager is running and may send AT commands to %1 whenever it appears, since no "
                           "udev rule tells it to leave the adapter alone")
                .arg(name),
            QStringLiteral("echo 'ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' "
                           "| sudo tee /etc/udev/rules.d/99-roipvox.rules, then plug the adapter in again")
                .arg(hexVendor, hexProduct)};
}

Advice brlttyAdvice(UsbId id, const QString &ruleFile, bool portGone)
{
    const QString what = QStringLiteral("brltty's udev rule %1 claims USB %2 for a braille display")
                             .arg(ruleFile, usbIdText(id));
    return {what + (portGone ? QStringLiteral(": brltty took the adapter right after it was plugged in, and its "
                                              "serial port went away")
                             : QStringLiteral(": at a plug-in brltty may take the adapter, and its serial port goes "
                                              "away")),
            QStringLiteral("if nobody here reads a braille display, run 'sudo apt remove brltty', then plug the "
                           "adapter in again")};
}

QString openFailureCause(const QString &path, SerialError::Reason reason, const QString &root)
{
    if (!portChecksAvailable())
        return {};
    const PortDevice device = portDevice(path, root);
    switch (reason) {
    case SerialError::Reason::NoSuchPort:
        if (const auto taken = adapterTakenByBrltty(root))
            return brlttyAdvice(taken->id, taken->ruleFile, true).sentence();
        return {};
    case SerialError::Reason::PermissionDenied:
        if (const Advice advice = accessAdvice(nodeAccess(device.node, root), device.node); !advice.isEmpty()) {
            QString text = advice.sentence();
            text[0] = text[0].toUpper();
            return text;
        }
        break;
    case SerialError::Reason::InUse:
    case SerialError::Reason::Other:
        break;
    case SerialError::Reason::Refused:
    case SerialError::Reason::NoSuchHost:
    case SerialError::Reason::NoAnswer:
    case SerialError::Reason::Unsupported:
        // Nothing on this machine stands between us and a board across the network.
        return {};
    }
    if (!device.isTerminal)
        return {};
    if (const PortHolders holders = portHolders(device.node, root); !holders.seen.isEmpty())
        return heldText(device.name, holders.seen);
    return {};
}

} // namespace platform
