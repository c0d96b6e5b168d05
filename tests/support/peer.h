#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A server on 127.0.0.1 that behaves as a bad or odd peer might, on a thread of its own, for
// one connection after another: what a board's network port must survive without ser2net's good
// manners.
class Peer
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Behaviour {
        // Sends as fast as the connection takes it, up to kStreamLimit, and notes when the client
        // stops taking it.
        Stream,
        // Takes the connection and closes it at once: what an ssh -L tunnel does when nothing
        // serves its far end.
        CloseAtOnce,
        // The same, with a reset.
        ResetAtOnce,
        // Speaks RFC 2217: confirms every line setting with the values below, keeps the modem
        // line commands it is given, and sends nothing else.
        Rfc2217,
        // A Telnet server that will not do RFC 2217's COM-PORT-OPTION.
        RefusesRfc2217,
        // Takes the connection and says nothing at all, not even to Telnet's offers.
        Silent,
        // What ser2net says and does when another program on the node holds its device.
        DeviceInUse,
    };

    struct Line
    {
        unsigned baud = 9600;
        unsigned dataBits = 8;
        unsigned parity = 1; // RFC 2217's numbers: 1 none, 2 odd, 3 even
        unsigned stopBits = 1;
        // Bytes the server sends before it answers the first line setting, as a board that talks
        // while the server negotiates.
        int burstBytes = 0;
    };

    // A modem line command the client sent (RFC 2217's SET-CONTROL value) and when.
    struct Control
    {
        unsigned value;
        Clock::time_point at;
    };

    static constexpr qint64 kStreamLimit = 256LL * 1024 * 1024;

    explicit Peer(Behaviour behaviour);
    Peer(Behaviour behaviour, Line line);
    ~Peer();

    bool isValid() const { return m_port != 0; }
    int port() const { return m_port; }

    // Stream: bytes sent so far, and whether the client has taken nothing for a whole second.
    qint64 sent() const { return m_sent; }
    bool stalled() const { return m_stalled; }
    // Rfc2217: the modem line commands of every connection, in order, and when each connection
    // ended.
    std::vector<Control> controls() const;
    std::optional<Clock::time_point> lastClosedAt() const;
    int connections() const { return m_connections; }

private:
    void run();
    void serve(int socket);
    void stream(int socket);
    void telnet(int socket, bool comPort);
    void drain(int socket);

    Behaviour m_behaviour;
    Line m_line;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_stalled{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Control> m_controls;
    std::optional<Clock::time_point> m_closedAt;
};
