#include "platform/portcheck.h"

// Systems without /proc, /sys and udev (Windows): nothing is known, and the callers say the checks
// were not made.
namespace platform {

bool portChecksAvailable()
{
    return false;
}

PortDevice portDevice(const QString &path, const QString &)
{
    PortDevice device;
    device.node = path;
    device.name = path;
    return device;
}

PortHolders portHolders(const QString &, const QString &)
{
    return {};
}

NodeAccess nodeAccess(const QString &, const QString &)
{
    NodeAccess access;
    access.mayUse = true;
    return access;
}

bool modemManagerRunning(const QString &)
{
    return false;
}

QString brlttyRuleFor(UsbId, const QString &)
{
    return {};
}

std::optional<TakenAdapter> adapterTakenByBrltty(const QString &)
{
    return std::nullopt;
}

ConsoleUse consoleUse(const QString &, const QString &)
{
    return {};
}

} // namespace platform
