#include "platform/networkline.h"

#include "platform/serialport.h"

namespace platform {

struct NetworkConnection
{
};

NetworkLine::NetworkLine(QObject *parent)
    : QObject(parent)
{
}

NetworkLine::~NetworkLine() = default;

void NetworkLine::open(const NetworkPort &port)
{
    throw SerialError("Network ports (" + port.hostAndPort().toStdString() + ") are not available in this build.",
                      SerialError::Reason::Unsupported);
}

void NetworkLine::giveUpOpen()
{
}

void NetworkLine::close()
{
}

QByteArray NetworkLine::takeReceived()
{
    return {};
}

SerialError::Reason NetworkLine::lostReason() const
{
    return SerialError::Reason::Other;
}

bool NetworkLine::startWrite(const QByteArray &)
{
    return false;
}

void NetworkLine::tell()
{
}

} // namespace platform
