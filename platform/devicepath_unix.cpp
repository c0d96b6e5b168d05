#include "platform/devicepath.h"

#include "platform/networkport.h"

namespace platform {

QString devicePath(const QString &portName)
{
    // A blank name is passed on unchanged, so that it fails to open as itself; a network port
    // is no file at all.
    if (portName.trimmed().isEmpty() || portName.startsWith(QLatin1Char('/')) || isNetworkPortName(portName))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

} // namespace platform
