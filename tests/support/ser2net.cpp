#include "ser2net.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

Ser2Net::Ser2Net(const QString &device)
    : m_device(device)
    , m_dir(QDir::tempPath() + QStringLiteral("/roipvox-ser2net-XXXXXX"))
{
}

Ser2Net::~Ser2Net()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int Ser2Net::freePort()
{
    const int fd = boundSocket();
    const int port = fd < 0 ? 0 : portOf(fd);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool Ser2Net::listening(int port)
{
    // 0100007F:PORT is 127.0.0.1:PORT; state 0A is LISTEN.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

bool Ser2Net::start()
{
    m_rfc2217Port = freePort();
    m_socketPort = freePort();
    while (m_socketPort == m_rfc2217Port)
        m_socketPort = freePort();
    const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The line's settings are the board's; "local": a pseudo-terminal has no modem lines. As the
    // README recommends: each small answer sent at once, neither held back to gather more bytes
    // (chardelay) nor waiting on the client's acknowledgement of the last one (nodelay).
    file.write(QStringLiteral("connection: &board\n"
                              "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%1\n"
                              "  connector: serialdev,%3,9600n81,local\n"
                              "  options:\n"
                              "    chardelay: false\n"
                              "connection: &raw\n"
                              "  accepter: tcp(nodelay),127.0.0.1,%2\n"
                              "  connector: serialdev,%3,9600n81,local\n"
                              "  options:\n"
                              "    chardelay: false\n")
                   .arg(m_rfc2217Port)
                   .arg(m_socketPort)
                   .arg(m_device)
                   .toUtf8());
    file.close();
    // -u: no UUCP lock files (the test's folders only); -n: in the foreground, ours to end.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(SER2NET), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("ser2net did not start: %1").arg(m_process.errorString());
        return false;
    }
    const bool up = QTest::qWaitFor([this] {
        return m_process.state() != QProcess::Running || (listening(m_rfc2217Port) && listening(m_socketPort));
    }, 10000);
    if (!up || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("ser2net is not listening: %1").arg(QString::fromUtf8(m_process.readAll()));
        return false;
    }
    return true;
}

void Ser2Net::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString Ser2Net::rfc2217Url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_rfc2217Port);
}

QString Ser2Net::socketUrl() const
{
    return QStringLiteral("socket://127.0.0.1:%1").arg(m_socketPort);
}

SilentHost::SilentHost()
{
    m_listener = boundSocket();
    if (m_listener < 0 || ::listen(m_listener, 0) != 0)
        return;
    const int port = portOf(m_listener);
    // One connection fills a queue of none; it is never taken, so the next one is never answered.
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (m_filler >= 0 && ::connect(m_filler, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        m_port = port;
}

SilentHost::~SilentHost()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

TcpClient::TcpClient(int port)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (m_socket >= 0 && ::connect(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

TcpClient::~TcpClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}
