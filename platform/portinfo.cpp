/*
 * Copies Qt's listing of serial ports into plain PortInfo records, one per port and in Qt's order.
 */
#include "platform/portinfo.h"

#include <QSerialPortInfo>

namespace platform {

QList<PortInfo> availablePorts()
{
    QList<PortInfo> ports;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        PortInfo info;
        info.name = port.portName();
        info.path = port.systemLocation();
        info.description = port.description();
        info.manufacturer = port.manufacturer();
        // Qt returns 0 for an identifier it lacks, so the optional stays empty rather than holding
        // a false 0.
        if (port.hasVendorIdentifier())
            info.vendorId = port.vendorIdentifier();
        if (port.hasProductIdentifier())
            info.productId = port.productIdentifier();
        info.serialNumber = port.serialNumber();
        ports << info;
    }
    return ports;
}

} // namespace platform
