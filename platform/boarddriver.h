#pragma once

#include "protocol/exchange.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace platform {

class SerialLine;

// Runs the board's exchanges (protocol::Exchange) on one port, for the window and for roipvoxctl
// alike. It decides nothing: it tells the exchange everything that happens (the line opened, bytes,
// a write the line took, the line lost or closed, a stop, the time), does what the exchange asks
// without blocking (a write returns at once; the port says when the line took it), and arms one
// timer for the exchange's deadline. What an outcome means, and the words for it, stay with the
// front end, which reads the exchange's report.
class BoardDriver : public QObject
{
    Q_OBJECT

public:
    explicit BoardDriver(SerialLine &port, QObject *parent = nullptr);

    // Opens the line the front end's way (its checks, its lock, its words for a failure): true
    // when the port is open. Unset: the port's own open, and any error a failed open.
    std::function<bool()> openLine;
    // Closes the line the front end's way (a lock given back, a line kept for a monitor). Unset:
    // the port's own close.
    std::function<void()> closeLine;
    // A front end that names its waits (the window's timers) starts a timer of its own for what the
    // exchange waits for, which calls timeReached(), and returns true; otherwise the driver's own
    // timer stands for it.
    std::function<bool(protocol::Waiting waiting, int afterMs)> armTimer;

    void startRead(int waitMs = protocol::kReadWaitMs, bool hold = false);
    void startWrite(const protocol::NamedValues &wanted, bool check);
    // See protocol::Exchange::setBeacon.
    bool setBeacon(const protocol::NamedValues &wanted);
    // A line held after a read is closed.
    void release();
    void stop(protocol::Stop how);
    // The time the exchange asked for has come; bytes that came before it are heard first.
    void timeReached();

    const protocol::Exchange &exchange() const { return m_exchange; }
    const protocol::Report &report() const { return m_exchange.report(); }
    protocol::Progress progress() const { return m_exchange.progress(now()); }
    bool running() const { return m_exchange.running(); }
    // An open under way serves events (a network host that takes its time).
    bool opening() const { return m_opening; }
    protocol::Millis now() const { return m_now ? m_now() : m_clock.elapsed(); }
    // A clock of the caller's (a test's virtual one) instead of the system's.
    void setClock(std::function<protocol::Millis()> now) { m_now = std::move(now); }

    // Runs the event loop until the exchange is over.
    void waitUntilOver();

signals:
    // Everything heard on the line while an exchange has it, as it comes (for a monitor).
    void bytesArrived(const QByteArray &bytes);
    // The exchange waits for something else now.
    void waitingChanged(protocol::Waiting waiting);
    // The exchange is over: report() says how.
    void finished();

private:
    void hear();
    QByteArray readLine();
    void perform();
    void open();
    void close();

    SerialLine &m_port;
    std::function<protocol::Millis()> m_now;
    protocol::Exchange m_exchange;
    QElapsedTimer m_clock;
    QTimer m_timer;
    protocol::Waiting m_waiting = protocol::Waiting::Nothing;
    bool m_running = false;
    bool m_performing = false;
    bool m_again = false;
    bool m_opening = false;
    bool m_closing = false;
    // A read of the port may tell of more bytes from inside itself (Qt looks at the system's
    // buffer then): those are the read's, not a new arrival.
    bool m_reading = false;
};

} // namespace platform
