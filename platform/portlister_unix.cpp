#include "platform/cachedportlister.h"

#include "platform/portinfo.h"

namespace platform {

namespace {

QByteArray availablePortsText()
{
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
