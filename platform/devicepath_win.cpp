#include "platform/devicepath.h"

#include <QRegularExpression>

namespace platform {

QString devicePath(const QString &portName)
{
    // The plain "COMn" form only reaches COM1 to COM9; the device namespace reaches them all.
    static const QRegularExpression comPort(QStringLiteral("^COM[0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    if (comPort.match(portName).hasMatch())
        return QStringLiteral("\\\\.\\") + portName;
    return portName;
}

} // namespace platform
