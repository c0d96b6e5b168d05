#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace platform {

// One serial port and what the system knows of it; empty texts where it knows nothing.
struct PortInfo
{
    QString name; // as a user would type it: ttyUSB0, COM3
    QString path; // what opens it
    QString description;
    QString manufacturer;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
};

// Asks the system afresh; on Linux this may probe every 8250 port, so it is slow.
QList<PortInfo> availablePorts();

} // namespace platform
