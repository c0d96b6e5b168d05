#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <thread>

// Debian's ser2net serving one device (the simulated board's pseudo-terminal) on 127.0.0.1 only:
// an RFC 2217 port and a raw TCP port, both on free ports. Ended by its process id.
class Ser2Net
{
public:
    explicit Ser2Net(const QString &device);
    ~Ser2Net();

    // Starts it and waits until both ports listen; false (and why, in error()) when it does not.
    bool start();
    // A connection that drops: the server dies without a word.
    void kill();
    QString error() const { return m_error; }

    QString rfc2217Url() const;
    QString socketUrl() const;
    int rfc2217Port() const { return m_rfc2217Port; }
    int socketPort() const { return m_socketPort; }

    // A TCP port on 127.0.0.1 that nothing listens on at the moment.
    static int freePort();
    // Whether something listens on this port of 127.0.0.1, as the system's table says: asking
    // by connecting would open the board's line at the server.
    static bool listening(int port);
    // Whether a connection to this port of 127.0.0.1 waits for the host's answer (its first
    // packet sent, none back), as the system's table says.
    static bool connecting(int port);

private:
    QString m_device;
    QTemporaryDir m_dir; // named here: the default takes the program's name, which may hold a slash
    QProcess m_process;
    int m_rfc2217Port = 0;
    int m_socketPort = 0;
    QString m_error;
};

// A host that never answers, on 127.0.0.1: it listens, but its queue of connections is full, so
// a new connection's first packet is dropped as an unreachable host's would be.
class SilentHost
{
public:
    // port 0: any free one.
    explicit SilentHost(int port = 0);
    ~SilentHost();
    bool isValid() const { return m_port != 0; }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

// A client that holds the server's port, as another user's program would.
class TcpClient
{
public:
    explicit TcpClient(int port);
    ~TcpClient();
    bool isConnected() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

// Relays the first connections made to it, one after another, to a server on 127.0.0.1, then
// answers no more, as SilentHost: a host that goes quiet between two connections.
class Relay
{
public:
    Relay(int serverPort, int connections);
    ~Relay();
    bool isValid() const { return m_port != 0; }
    int port() const { return m_port; }

private:
    // Until either end closes; false when the relay is to end.
    bool relay(int client);

    int m_listener = -1;
    int m_filler = -1;
    int m_wake[2] = {-1, -1};
    int m_serverPort = 0;
    int m_port = 0;
    std::thread m_thread;
};
