#pragma once

#include <QString>

#include <variant>

namespace platform {

// A board served over the network (by ser2net or a serial server) instead of a device here.
struct NetworkPort
{
    enum class Kind {
        Rfc2217, // rfc2217://HOST:PORT: Telnet with the serial controls, the line set as a local one
        Socket, // socket://HOST:PORT: raw bytes, the server's own line settings
    };
    Kind kind;
    QString host; // a name, an IPv4 address, or an IPv6 address without its brackets
    int port;

    // HOST:PORT as the user wrote it, for messages.
    QString hostAndPort() const;
};

// True for a name that means a network port, well formed or not: it has a scheme ("xxx://").
bool isNetworkPortName(const QString &name);

// The port a name stands for, or why it stands for none (said after the name, such as "the port
// must be 1 to 65535").
std::variant<NetworkPort, QString> parseNetworkPort(const QString &name);

} // namespace platform
