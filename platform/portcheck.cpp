/*
 * Puts into words why a serial port cannot be used and what to do about it. The advice functions
 * work only on the facts handed to them, while openFailureCause() gathers those facts itself: it
 * resolves the path to a device, lets the reason for the failure choose between brltty, access
 * rights and other holders, and returns the finished text. An empty Advice or string means there
 * is nothing to add.
 */
#include "platform/portcheck.h"

#include <algorithm>

namespace platform {

QString usbIdText(UsbId id)
{
    // Both numbers are padded to four hexadecimal digits, so vendor 0x403 and product 0x6001 give
    // 0403:6001.
    return QStringLiteral("%1:%2").arg(id.vendor, 4, 16, QLatin1Char('0')).arg(id.product, 4, 16, QLatin1Char('0'));
}

QString shownText(const QString &text)
{
    constexpr int kLongest = 64;
    QString shown;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // C0, DEL and C1 move a terminal about; the Unicode line and paragraph separators start a line.
        if (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f))
            shown += QStringLiteral("\\x%1").arg(uint(unit), 2, 16, QLatin1Char('0'));
        else if (unit == 0x2028 || unit == 0x2029)
            shown += QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
        else
            shown += c;
        // Checked after each addition, since one escape adds four or six characters at once. A
        // text of exactly 64 stays whole; a longer one keeps 63 and gets an ellipsis, 64 again.
        if (shown.size() > kLongest)
            return shown.left(kLongest - 1) + QChar(0x2026);
    }
    return shown;
}

QString heldText(const QString &name, const QList<PortHolder> &holders)
{
    QStringList who;
    for (const PortHolder &holder : holders)
        who << QStringLiteral("%1 (PID %2)").arg(holder.command).arg(holder.pid);
    // Needs at least one holder, as takeLast() may not run on an empty list; openFailureCause()
    // checks this before it calls. Holders a, b and c read "a, b and c", a single one stands
    // alone.
    const QString last = who.takeLast();
    const QString all = who.isEmpty() ? last : who.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    // ser2net holds its device only while one of its network clients is connected: stopping it
    // would cut off every remote user, when closing that one client is what frees the port.
    const bool served = std::all_of(holders.begin(), holders.end(),
                                    [](const PortHolder &holder) { return holder.command == QLatin1String("ser2net"); });
    if (served)
        return QStringLiteral("%1 is open in %2 for a network client; close that client (a window or a roipvoxctl "
                              "elsewhere), or wait until it is done.")
            .arg(name, all);
    // Passing the texts to arg() together fills the places in one pass, so a percent sign inside a
    // process name is not taken for a place of its own.
    return QStringLiteral("%1 is open in %2; stop %3 first.")
        .arg(name, all, holders.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QString Advice::sentence() const
{
    return problem + QStringLiteral(": ") + fix + QLatin1Char('.');
}

// The tests run from the widest obstacle to the narrowest, and each relies on the ones before it:
// the group's kind, the node's mode, membership on record, membership in this session. Moving one
// up could tell the user to join a group that gives no access or far too much.
Advice accessAdvice(const NodeAccess &access, const QString &node)
{
    if (access.mayUse)
        return {};
    // Joining a group helps only where the group may read and write the node, and only a group
    // kept for serial ports is worth joining: root and tty give far more than one port.
    if (!access.groupIsForPorts) {
        return {access.groupMayUse
                    ? QStringLiteral("its group %1 is not one for serial ports, and joining it would give "
                                     "far more than this port")
                          .arg(access.group)
                    : QStringLiteral("only its owner %1 may read and write it, so joining a group would "
                                     "not help")
                          .arg(access.owner),
                QStringLiteral("run 'sudo chgrp dialout %1 && sudo chmod g+rw %1' (a udev rule with GROUP=\"dialout\", "
                               "MODE=\"0660\" keeps it so at each plug-in), or run as %2")
                    .arg(node, access.owner)};
    }
    // Two steps may be needed here: the mode has to change in any case, and the usermod part is
    // added only for a user who is not yet in the group.
    if (!access.groupMayUse) {
        return {
            QStringLiteral("the %1 group may not read and write it, so joining the group would not help")
                .arg(access.group),
            QStringLiteral("run 'sudo chmod g+rw %1' (a udev rule with MODE=\"0660\" keeps it so at each plug-in)")
                    .arg(node)
                + (access.inGroupListed
                       ? QString()
                       : QStringLiteral(", then 'sudo usermod -aG %1 \"$USER\"' and log in again").arg(access.group))};
    }
    if (!access.inGroupListed) {
        return {QStringLiteral("you are not in the %1 group").arg(access.group),
                QStringLiteral("run 'sudo usermod -aG %1 \"$USER\"', then log in again").arg(access.group)};
    }
    // A login takes its groups when it starts: usermod changes the file, not the running session.
    if (!access.inGroupNow) {
        return {QStringLiteral("you are in the %1 group, but this login started before you were added").arg(access.group),
                QStringLiteral("log out and in again (or run 'newgrp %1')").arg(access.group)};
    }
    // Group, mode and membership all allow the access, yet mayUse is false, so the cause lies
    // outside what NodeAccess records.
    return {QStringLiteral("you are in the %1 group, which may read and write it, yet the system refuses (an access "
                           "list or a read-only mount)")
                .arg(access.group),
            QStringLiteral("run 'getfacl %1' to see who may use it").arg(node)};
}

Advice modemManagerAdvice(const QString &name, UsbId id)
{
    // The rule compares text, and sysfs writes these ids as four lower-case hexadecimal digits, so
    // 0x403 must appear as 0403. The same digits name the file: 1a86 and 7523 give
    // 99-roipvox-1a86-7523.rules.
    const QString hexVendor = QStringLiteral("%1").arg(id.vendor, 4, 16, QLatin1Char('0'));
    const QString hexProduct = QStringLiteral("%1").arg(id.product, 4, 16, QLatin1Char('0'));
    // One file per adapter model: a second adapter's rule must not replace the first's.
    return {QStringLiteral("ModemManager is running and may send AT commands to %1 whenever it appears, since no "
                           "udev rule tells it to leave the adapter alone")
                .arg(name),
            QStringLiteral("echo 'ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' "
                           "| sudo tee /etc/udev/rules.d/99-roipvox-%1-%2.rules, then plug the adapter in again")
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
        // A missing port has no node left to examine, so the search goes over the plugged-in USB
        // devices instead. It does not use the path: the adapter found is one that lost its port,
        // not provably the one asked for.
        if (const auto taken = adapterTakenByBrltty(root))
            return brlttyAdvice(taken->id, taken->ruleFile, true).sentence();
        return {};
    case SerialError::Reason::PermissionDenied:
        // Advice comes back only if access is really refused; otherwise the case breaks out and
        // the search for holders below still runs. Being non-empty, the sentence has a first
        // letter to raise: "you are not in" becomes "You are not in".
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
    case SerialError::Reason::LookupFailed:
    case SerialError::Reason::NoAnswer:
    case SerialError::Reason::ClosedAtOnce:
    case SerialError::Reason::LineSettings:
    case SerialError::Reason::Unsupported:
    case SerialError::Reason::LibraryMissing:
        // Nothing on this machine stands between us and a board across the network.
        return {};
    }
    // Many processes hold something like /dev/null open, so naming them would explain nothing.
    if (!device.isTerminal)
        return {};
    // Only holders that could be seen are named. With none, the answer stays empty even if some
    // processes could not be looked at, and heldText() is never given an empty list.
    if (const PortHolders holders = portHolders(device.node, root); !holders.seen.isEmpty())
        return heldText(device.name, holders.seen);
    return {};
}

} // namespace platform
