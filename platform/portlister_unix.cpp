#include "platform/cachedportlister.h"

#include <QSerialPortInfo>

namespace platform {

namespace {

QByteArray availablePortsText()
{
    QByteArrayList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names << port.portName().toUtf8();
    return names.join(',');
}

} // namespace

std::unique_ptr<PortLister> systemPortLister()
{
    return std::make_unique<CachedPortLister>(QStringLiteral("/dev"), availablePortsText,
                                              CachedPortLister::FirstListing::ListAhead);
}

} // namespace platform
