/*
 * Runs a loopback TCP server whose thread takes one connection at a time and plays the chosen
 * behaviour to it, from a flood of bytes to an RFC 2217 dialogue. The constructor binds and starts
 * the thread, run() accepts, and serve() picks the routine and closes the socket afterwards. The
 * loops poll the wake pipe beside their socket, so the destructor can end them by setting m_stop
 * and writing a byte. Counters are atomic, while the control log and the closing time are guarded
 * by m_mutex.
 */
#include "peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr unsigned char kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250, kSe = 240;
constexpr unsigned char kComPort = 44, kBinary = 0, kSuppressGoAhead = 3;

// Repeats send() because it may take only part of the bytes. MSG_NOSIGNAL turns a write to a
// closed connection into an error return instead of a SIGPIPE that would end the test process; the
// rest is then dropped silently.
void sendAll(int socket, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(socket, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += sent;
    }
}

QByteArray negotiation(unsigned char verb, unsigned char option)
{
    // The temporary array lives until the end of the full expression, long enough for QByteArray
    // to copy its three bytes.
    return QByteArray{reinterpret_cast<const char *>(std::initializer_list<unsigned char>{kIac, verb, option}.begin()), 3};
}

} // namespace

Peer::Peer(Behaviour behaviour)
    : Peer(behaviour, Line())
{
}

Peer::Peer(Behaviour behaviour, Line line)
    : m_behaviour(behaviour)
    , m_line(line)
{
    // The port stays 0 in the address, so the kernel picks a free one and getsockname() reads it
    // back. If any step fails, m_port remains 0, isValid() is false and no thread starts.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

Peer::~Peer()
{
    // The flag is set before the wake-up byte so that a loop roused by it sees the stop. The
    // descriptors are closed only after the join, since the thread polls them until then.
    m_stop = true;
    if (m_wake[1] >= 0 && ::write(m_wake[1], "x", 1) < 0) {
        // The thread also looks at m_stop at least once a second.
    }
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<Peer::Control> Peer::controls() const
{
    std::lock_guard lock(m_mutex);
    return m_controls;
}

std::optional<Peer::Clock::time_point> Peer::lastClosedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_closedAt;
}

void Peer::run()
{
    // The wake byte is never read, so once written it makes every later poll return at once.
    // Further clients wait in the listen queue while serve() is busy.
    while (!m_stop) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        ++m_connections;
        serve(socket);
        {
            std::lock_guard lock(m_mutex);
            m_closedAt = Clock::now();
        }
    }
}

void Peer::serve(int socket)
{
    switch (m_behaviour) {
    case Behaviour::Stream:
        stream(socket);
        break;
    case Behaviour::CloseAtOnce:
        break;
    case Behaviour::ResetAtOnce: {
        // Lingering for zero seconds makes the close() below send a reset instead of an orderly
        // end.
        const linger abort{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
    }
    case Behaviour::Rfc2217:
        telnet(socket, true);
        break;
    case Behaviour::RefusesRfc2217:
        telnet(socket, false);
        break;
    case Behaviour::Silent:
        drain(socket);
        break;
    case Behaviour::DeviceInUse:
        sendAll(socket, "Port's device already in use\r\n");
        break;
    }
    ::close(socket);
}

// Non-blocking, so a full connection shows up as a poll that times out and not as a send() that
// hangs. m_sent runs on across connections, so the limit holds for the Peer's lifetime, and the
// last send can pass it by less than one 64 KiB chunk.
void Peer::stream(int socket)
{
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    const QByteArray chunk = QByteArray("0123456789abcdef").repeated(4096);
    while (!m_stop && m_sent < kStreamLimit) {
        pollfd fds[2] = {{socket, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 1000);
        // Neither room in the socket nor a wake-up for a whole second means the client has stopped
        // reading; the next successful send clears the mark.
        if (ready == 0) {
            m_stalled = true;
            continue;
        }
        if (ready < 0 || (fds[0].revents & (POLLERR | POLLHUP)))
            return;
        const ssize_t sent = ::send(socket, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
        // EAGAIN only means there is no room yet, so the loop polls again.
        if (sent < 0 && errno != EAGAIN)
            return;
        if (sent > 0) {
            m_sent += sent;
            m_stalled = false;
        }
    }
}

// Reads and discards until the client closes or the Peer stops, so the client's writes do not pile
// up.
void Peer::drain(int socket)
{
    char buffer[4096];
    while (!m_stop) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            && ::recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

void Peer::telnet(int socket, bool comPort)
{
    // The Telnet byte stream, one byte at a time: plain data, a command after IAC, an option after
    // a verb, or a subnegotiation up to IAC SE.
    enum class State { Data, Command, Option, Sub, SubIac } state = State::Data;
    // State, verb and sub live outside the read loop because a command may be split between two
    // recv() calls.
    unsigned char verb = 0;
    QByteArray sub;
    char buffer[4096];
    while (!m_stop) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            switch (state) {
            case State::Data:
                if (byte == kIac)
                    state = State::Command;
                break;
            case State::Command:
                if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                    verb = byte;
                    state = State::Option;
                } else if (byte == kSb) {
                    sub.clear();
                    state = State::Sub;
                } else {
                    state = State::Data;
                }
                break;
            case State::Option: {
                state = State::Data;
                // WILL is answered with DO or DONT, and DO with WILL or WONT; WONT and DONT get no
                // reply. COM-PORT is accepted only as the client's offer: a DO for it is answered
                // WONT even when comPort is true.
                const bool wanted = byte == kBinary || byte == kSuppressGoAhead || (byte == kComPort && comPort);
                if (verb == kWill)
                    sendAll(socket, negotiation(wanted ? kDo : kDont, byte));
                else if (verb == kDo)
                    sendAll(socket, negotiation(wanted && byte != kComPort ? kWill : kWont, byte));
                break;
            }
            case State::Sub:
                if (byte == kIac)
                    state = State::SubIac;
                else
                    sub += char(byte);
                break;
            case State::SubIac:
                // A doubled IAC inside a subnegotiation stands for one data byte 255.
                if (byte == kIac) {
                    sub += char(byte);
                    state = State::Sub;
                    break;
                }
                state = State::Data;
                // Anything but a properly ended COM-PORT request with a command byte is ignored.
                if (byte != kSe || sub.size() < 2 || static_cast<unsigned char>(sub[0]) != kComPort)
                    break;
                const auto command = static_cast<unsigned char>(sub[1]);
                QByteArray value = sub.mid(2);
                // Sent on the first baud rate request and then zeroed, so later requests and
                // connections get no burst.
                if (command == 1 && m_line.burstBytes > 0) {
                    sendAll(socket, QByteArray(m_line.burstBytes, 'x'));
                    m_line.burstBytes = 0;
                }
                switch (command) {
                case 1: // SET-BAUDRATE
                    value = QByteArray(4, '\0');
                    // Most significant byte first: 9600 is 0x2580 and becomes 00 00 25 80. The
                    // reply carries the configured rate, whatever the client asked for.
                    for (int b = 0; b < 4; ++b)
                        value[b] = char((m_line.baud >> (8 * (3 - b))) & 0xff);
                    break;
                case 2: // SET-DATASIZE
                    value = QByteArray(1, char(m_line.dataBits));
                    break;
                case 3: // SET-PARITY
                    value = QByteArray(1, char(m_line.parity));
                    break;
                case 4: // SET-STOPSIZE
                    value = QByteArray(1, char(m_line.stopBits));
                    break;
                case 5: { // SET-CONTROL: flow control, DTR, RTS
                    // 0 asks for the current flow control and is answered with 1, none. Other
                    // values are echoed as confirmation, and those from 7 up, the DTR and RTS
                    // commands, are also logged.
                    const unsigned asked = value.isEmpty() ? 0 : static_cast<unsigned char>(value[0]);
                    if (asked == 0)
                        value = QByteArray(1, char(1));
                    if (asked >= 7) {
                        std::lock_guard lock(m_mutex);
                        m_controls.push_back({asked, Clock::now()});
                    }
                    break;
                }
                default:
                    break;
                }
                QByteArray answer;
                answer += char(kIac);
                answer += char(kSb);
                answer += char(kComPort);
                // The server's replies use the client's command number plus 100, so 1 is answered
                // as 101.
                answer += char(command + 100);
                // A value byte of 255 goes out twice, or the client would take it for the start of
                // IAC SE.
                for (const char c : value) {
                    answer += c;
                    if (static_cast<unsigned char>(c) == kIac)
                        answer += c;
                }
                answer += char(kIac);
                answer += char(kSe);
                sendAll(socket, answer);
                break;
            }
        }
    }
}
