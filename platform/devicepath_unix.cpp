#include "platform/devicepath.h"

namespace platform {

QString devicePath(const QString &portName)
{
    // A blank name is passed on unchanged, so that it fails to open as itself.
    if (portName.trimmed().isEmpty() || portName.startsWith(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

} // namespace platform
