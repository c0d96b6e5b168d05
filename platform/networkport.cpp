/*
 * Tells by its scheme whether a name means a network port, and takes such a name apart into kind,
 * host and port number. Parsing goes from left to right, scheme, then address, then number, and
 * the first part that fails returns its own message in place of a NetworkPort.
 */
#include "platform/networkport.h"

#include <QRegularExpression>

namespace platform {

QString NetworkPort::hostAndPort() const
{
    // The host is stored without brackets, so a colon in it marks an IPv6 address: ::1 with port
    // 3333 becomes [::1]:3333.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

bool isNetworkPortName(const QString &name)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(name.trimmed()).hasMatch();
}

std::variant<NetworkPort, QString> parseNetworkPort(const QString &name)
{
    const QString text = name.trimmed();
    const qsizetype separator = text.indexOf(QLatin1String("://"));
    if (separator < 0)
        return QStringLiteral("a network port is rfc2217://HOST:PORT or socket://HOST:PORT");
    const QString scheme = text.left(separator).toLower();
    NetworkPort port{NetworkPort::Kind::Rfc2217, {}, 0};
    if (scheme == QLatin1String("rfc2217"))
        port.kind = NetworkPort::Kind::Rfc2217;
    else if (scheme == QLatin1String("socket"))
        port.kind = NetworkPort::Kind::Socket;
    else
        return QStringLiteral("unknown kind of port \"%1://\"; use rfc2217://HOST:PORT or socket://HOST:PORT").arg(scheme);

    // The host goes to the network library inside a text of its own syntax: only characters a
    // host name or an address can hold get there.
    static const QRegularExpression address(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9.-]+))(?::([0-9]*))?$"));
    // Group 1 is a bracketed address, group 2 a bare host, group 3 the digits. An IPv6 address
    // without brackets fails here, since group 2 takes no colon.
    const QRegularExpressionMatch match = address.match(text.mid(separator + 3));
    if (!match.hasMatch())
        return QStringLiteral("expected HOST:PORT after %1://, HOST a name, an IPv4 address or an IPv6 address in "
                              "brackets")
            .arg(scheme);
    port.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (match.captured(3).isEmpty())
        return QStringLiteral("no port number after the host (HOST:PORT, such as %1:3333)").arg(port.host);
    // Leading zeros name the same number; anything longer is out of range, never cut to fit.
    QString digits = match.captured(3);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // Five digits at most keep toInt() from overflowing: 003333 was cut to 3333 and passes, 123456
    // stops here, and 0 or 65536 fails the range below.
    bool ok = digits.size() <= 5;
    const int number = ok ? digits.toInt(&ok) : 0;
    if (!ok || number < 1 || number > 65535)
        return QStringLiteral("the port number must be 1 to 65535, not %1").arg(match.captured(3));
    port.port = number;
    return port;
}

} // namespace platform
