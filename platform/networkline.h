#pragma once

#include "platform/networkport.h"

#include <QByteArray>
#include <QObject>

#include <memory>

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
    void close();
    bool isOpen() const { return m_connection != nullptr; }
    // Everything received since the last call.
    QByteArray takeReceived();
    // True when the server took every byte within timeoutMs.
    bool write(const QByteArray &bytes, int timeoutMs);

signals:
    void dataArrived();
    // The server closed the connection, or it broke.
    void dropped();

private:
    friend struct NetworkConnection;
    // Runs on this object's thread when the library's thread has news.
    void tell();

    std::unique_ptr<NetworkConnection> m_connection;
};

} // namespace platform
