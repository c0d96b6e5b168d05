#include "platform/boarddriver.h"

#include "platform/serialport.h"

#include <QEventLoop>
#include <QScopeGuard>

#include <algorithm>

namespace platform {

BoardDriver::BoardDriver(SerialLine &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    // The board expects each step on time: a coarse timer may be 5 % off.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BoardDriver::timeReached);
    connect(&m_port, &SerialLine::dataArrived, this, [this] {
        if (m_reading)
            return;
        hear();
        perform();
    });
    connect(&m_port, &SerialLine::written, this, [this](bool complete) {
        m_exchange.written(now(), complete);
        perform();
    });
    connect(&m_port, &SerialLine::lineLost, this, [this] {
        m_exchange.lineLost(now());
        perform();
    });
    connect(&m_port, &SerialLine::closed, this, [this] {
        if (m_closing)
            return;
        m_exchange.closed(now());
        perform();
    });
}

void BoardDriver::startRead(int waitMs, bool hold)
{
    m_running = true;
    m_exchange.startRead(now(), waitMs, hold);
    perform();
}

void BoardDriver::startWrite(const protocol::NamedValues &wanted, bool check)
{
    m_running = true;
    m_exchange.startWrite(now(), wanted, check);
    perform();
}

bool BoardDriver::setBeacon(const protocol::NamedValues &wanted)
{
    return m_exchange.setBeacon(wanted);
}

void BoardDriver::release()
{
    m_exchange.release(now());
    perform();
}

void BoardDriver::stop(protocol::Stop how)
{
    m_exchange.stop(now(), how);
    // An open that waits for a network host cannot be closed from inside it: it is given up, and
    // the close the exchange asked for finds nothing open.
    if (m_opening && m_exchange.waiting() != protocol::Waiting::Open)
        m_port.close();
    perform();
}

void BoardDriver::timeReached()
{
    m_timer.stop();
    // What came before the time belongs to it: the acknowledgement, the announcement's end.
    hear();
    m_exchange.timeReached(now());
    perform();
}

void BoardDriver::waitUntilOver()
{
    if (!running())
        return;
    QEventLoop loop;
    connect(this, &BoardDriver::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void BoardDriver::hear()
{
    if (!m_port.Active() || m_port.isLineLost() || (!m_exchange.running() && !m_exchange.lineHeld()))
        return;
    const QByteArray bytes = readLine();
    if (bytes.isEmpty())
        return;
    emit bytesArrived(bytes);
    m_exchange.received(now(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QByteArray BoardDriver::readLine()
{
    m_reading = true;
    const auto done = qScopeGuard([this] { m_reading = false; });
    return m_port.readAvailable();
}

void BoardDriver::perform()
{
    // An open that serves events may hear of more meanwhile: the outer call does what that asked.
    if (m_performing) {
        m_again = true;
        return;
    }
    m_performing = true;
    do {
        m_again = false;
        while (const auto action = m_exchange.nextAction()) {
            switch (action->kind) {
            case protocol::Action::Kind::Open:
                open();
                break;
            case protocol::Action::Kind::DiscardInput:
                if (m_port.Active() && !m_port.isLineLost())
                    readLine();
                break;
            case protocol::Action::Kind::Write:
                if (!m_port.write(QByteArray::fromStdString(action->bytes))) {
                    // Nothing was taken: the line was closed under the exchange, or is lost.
                    if (m_port.Active())
                        m_exchange.written(now(), false);
                    else
                        m_exchange.closed(now());
                }
                break;
            case protocol::Action::Kind::Close:
                close();
                break;
            }
        }
    } while (m_again);
    m_performing = false;

    const auto deadline = m_exchange.deadline();
    const protocol::Waiting waiting = m_exchange.waiting();
    const int afterMs = deadline ? int(std::max<protocol::Millis>(0, *deadline - now())) : 0;
    if (armTimer && armTimer(deadline ? waiting : protocol::Waiting::Nothing, afterMs))
        m_timer.stop();
    else if (deadline)
        m_timer.start(afterMs);
    else
        m_timer.stop();
    if (waiting != m_waiting) {
        m_waiting = waiting;
        emit waitingChanged(waiting);
    }
    if (m_running && !m_exchange.running()) {
        m_running = false;
        emit finished();
    }
}

void BoardDriver::open()
{
    m_opening = true;
    bool opened = false;
    if (openLine) {
        opened = openLine();
    } else {
        try {
            m_port.open();
            opened = true;
        } catch (const SerialError &) {
        }
    }
    m_opening = false;
    // A stop while the open waited has the exchange over already; its close lets go of a line that
    // opened after all.
    if (!m_exchange.running() || m_exchange.waiting() != protocol::Waiting::Open)
        return;
    if (opened)
        m_exchange.opened(now());
    else
        m_exchange.openFailed(now());
}

void BoardDriver::close()
{
    m_closing = true;
    if (closeLine)
        closeLine();
    else
        m_port.close();
    m_closing = false;
}

} // namespace platform
