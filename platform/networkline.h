#pragma once

#include "platform/networkport.h"
#include "platform/serialport.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct NetworkConnection;

// One connection at a time to a board served over the network. The network library works on a
// thread of its own; what it receives is kept here and told to this object's thread by events,
// so that the line behaves as a local one to whoever waits on it.
class NetworkLine : public QObject
{
    Q_OBJECT

public:
    explicit NetworkLine(QObject *parent = nullptr);
    ~NetworkLine() override;

    // Connects and sets the line up as a local one is set up; throws SerialError.
    void open(const NetworkPort &port);
    // A host may take seconds to answer: with this on, an open serves its thread's events while
    // it waits (a window goes on drawing and answering), and giveUpOpen may end it early.
    void setServesEventsWhileOpening(bool serves) { m_servesEventsWhileOpening = serves; }
    bool isOpening() const { return m_opening != nullptr; }
    // Called while an open waits (from an event it served): the open ends with a SerialError.
    void giveUpOpen();
    void close();
    bool isOpen() const { return m_connection != nullptr; }
    // Everything received since the last call.
    QByteArray takeReceived();
    // Starts sending the bytes and returns at once; written() says when the server took every one,
    // dropped() when the connection broke first. False when there is no connection.
    bool startWrite(const QByteArray &bytes);
    // Why the open connection broke, as far as its peer let us see: it said the port is in use
    // (InUse), it closed before a byte came (ClosedAtOnce: nothing serves the port behind it), or
    // neither (Other).
    SerialError::Reason lostReason() const;

signals:
    void dataArrived();
    // The server closed the connection, or it broke.
    void dropped();
    // The server took every byte of the last write.
    void written();

private:
    friend struct NetworkConnection;
    // Runs on this object's thread when the library's thread has news.
    void tell();
    // Reads from a peer that filled what is held, or read its share for a while, go on once the
    // held bytes are taken and the while is over.
    void resumeReads();
    // Hands the library what it takes of the write under way; asks to hear when it takes more.
    void continueWrite();
    // True when ready() held (checked with the connection's mutex held) before the deadline.
    bool waitUntil(NetworkConnection *state, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()> &ready);
    // Waits for an open the library was asked for; what went wrong, if it did not open.
    std::optional<SerialError> opening(NetworkConnection *state, std::chrono::steady_clock::time_point deadline,
                                       const std::string &name, const std::function<bool()> &done);
    static bool givenUp(NetworkConnection *state);
    // Looks the port's host up and makes the TCP connection; throws what went wrong.
    void connect(NetworkConnection *state, const NetworkPort &port);
    // Whether the server, reached without RFC 2217, says its board is in use by another client.
    bool refusesWithoutTelnet(const NetworkPort &port);

    std::unique_ptr<NetworkConnection> m_connection;
    NetworkConnection *m_opening = nullptr;
    bool m_servesEventsWhileOpening = false;
    QByteArray m_unwritten; // of the write under way
    quint64 m_opens = 0; // tells a connection from the one before it
};

} // namespace platform
