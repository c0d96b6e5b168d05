#include "ser2net.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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

// Port 0 lets the system pick a free port, which portOf() reads back. The caller owns the
// descriptor; on failure nothing stays open and the result is -1.
int boundSocket(int port = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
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

// One connection queued, never taken, fills a queue of none: the next one's first packet is
// dropped, as an unreachable host's would be.
int fillQueue(int port)
{
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (filler >= 0 && ::connect(filler, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(filler);
        return -1;
    }
    // Also -1 when no socket could be made. The caller owns the descriptor and closes it.
    return filler;
}

// The system's table of TCP connections, a line each: its local and remote address
// (0100007F:PORT is 127.0.0.1:PORT) in fields 1 and 2, its state in field 3.
bool tcpTableHas(int port, int field, const QByteArray &state)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table writes a port as four upper-case hex digits: 8080 is 1F90, and 80 is 0050, which
    // would not match without its leading zeros.
    const QByteArray address = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The size check covers the empty piece after the last newline, where the indexes would be
        // out of range.
        if (fields.size() > 3 && fields[field] == address && fields[3] == state)
            return true;
    }
    return false;
}

} // namespace

Ser2Net::Ser2Net(const QString &device)
    : m_device(device)
    , m_dir(QDir::tempPath() + QStringLiteral("/roipvox-ser2net-XXXXXX"))
{
}

Ser2Net::~Ser2Net()
{
    // Asks first and forces only after 5 s. The process is gone before the members are destroyed,
    // so the folder with its configuration is removed after its last use.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// The socket is closed again before returning, so the port is not reserved for the caller. 0 means
// that none could be bound.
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
    return tcpTableHas(port, 1, "0A"); // LISTEN
}

bool Ser2Net::connecting(int port)
{
    return tcpTableHas(port, 2, "02"); // SYN_SENT
}

bool Ser2Net::start()
{
    m_rfc2217Port = freePort();
    m_socketPort = freePort();
    // The first port was released at once, so the system may hand it out again; the two accepters
    // need different ones.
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
    // Flushes the text to disk: ser2net opens the file by its path as soon as it starts.
    file.close();
    // -u: no UUCP lock files (the test's folders only); -n: in the foreground, ours to end.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(SER2NET), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("ser2net did not start: %1").arg(m_process.errorString());
        return false;
    }
    // A process that ends also ends the wait, so a refused configuration is reported at once
    // instead of after 10 s. Events are handled meanwhile, which keeps the process state current.
    const bool up = QTest::qWaitFor([this] {
        return m_process.state() != QProcess::Running || (listening(m_rfc2217Port) && listening(m_socketPort));
    }, 10000);
    // A true result alone may mean that the process died, hence the second look at its state. Its
    // merged output then tells why.
    if (!up || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("ser2net is not listening: %1").arg(QString::fromUtf8(m_process.readAll()));
        return false;
    }
    return true;
}

// Waits for the end, so that the destructor normally finds nothing left to stop.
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

// m_port stays 0 until the filler is queued, so isValid() is true only once the host is already
// silent. For port 0 the parameter takes the port the system picked, which the filler has to call.
SilentHost::SilentHost(int port)
{
    m_listener = boundSocket(port);
    if (m_listener < 0 || ::listen(m_listener, 0) != 0)
        return;
    port = portOf(m_listener);
    m_filler = fillQueue(port);
    if (m_filler >= 0)
        m_port = port;
}

SilentHost::~SilentHost()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

// connect() succeeds once the system completes the handshake, which may be before the server
// accepts: isConnected() does not show that the server has taken the client.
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

Relay::Relay(int serverPort, int connections)
    : m_serverPort(serverPort)
{
    m_listener = boundSocket();
    if (m_listener < 0 || ::listen(m_listener, 0) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = portOf(m_listener);
    // The thread starts after everything it reads is set. It alone writes m_filler, which the
    // destructor reads after join(), so no lock is needed. With 2 connections, the first is
    // relayed with the queue open and the second with the filler in it.
    m_thread = std::thread([this, connections] {
        for (int taken = 0; taken < connections; ++taken) {
            pollfd waiting[] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // Waits without limit for a caller or for the destructor's byte. If both are there the
            // caller is still taken, and relay() then sees the byte.
            if (::poll(waiting, 2, -1) <= 0 || !(waiting[0].revents & POLLIN))
                return;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Queued before the client can call again: from here on nobody answers.
            if (taken == connections - 1)
                m_filler = fillQueue(m_port);
            if (client < 0 || !relay(client))
                return;
        }
    });
}

Relay::~Relay()
{
    if (m_thread.joinable()) {
        // Nobody reads this byte, so the pipe stays readable and wakes whichever poll() the thread
        // is in or reaches next. The descriptors are closed only after join(), when the thread can
        // no longer use them.
        [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], "x", 1);
        m_thread.join();
    }
    for (const int fd : {m_filler, m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Takes over the client's descriptor and closes it on every path. A server that cannot be reached
// counts as a closed end: the client is dropped and the relay goes on to its next caller.
bool Relay::relay(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_serverPort);
    bool going = true;
    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        pollfd ends[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        bool open = true;
        while (open && ::poll(ends, 3, -1) > 0) {
            if (ends[2].revents & POLLIN) {
                going = false;
                break;
            }
            for (int from = 0; from < 2 && open; ++from) {
                // Any event counts, not only data: after a hang-up or an error, read() returns 0
                // or -1, which closes both ends below.
                if (!ends[from].revents)
                    continue;
                char buffer[4096];
                const ssize_t count = ::read(ends[from].fd, buffer, sizeof buffer);
                // 1 - from is the opposite end: 0 is the client, 1 the server. MSG_NOSIGNAL turns
                // a write to a closed end into an error, where SIGPIPE would end the whole test
                // program.
                open = count > 0 && ::send(ends[1 - from].fd, buffer, size_t(count), MSG_NOSIGNAL) == count;
            }
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
    return going;
}
