#include "platform/cachedportlister.h"

#include "platform/portinfo.h"
#ifdef Q_OS_LINUX
#include "platform/sysfsports.h"
#endif

namespace platform {

namespace {

QByteArray availablePortsText()
{
#ifdef Q_OS_LINUX
    // The window needs only the names; Qt's full listing asks the device manager for every tty.
    if (const auto names = sysfsPortNames())
        return names->join(',');
#endif
    QByteArrayList names;
    for (const PortInfo &port : availablePorts())
        names << port.name.toUtf8();
    return names.join(',');
}

} // namespace

std::unique_ptr<PortLister> systemPortLister()
{
    return std::make_unique<CachedPortLister>(QStringLiteral("/dev"), availablePortsText,
                                              CachedPortLister::FirstListing::ListAhead);
}

} // namespace platform
