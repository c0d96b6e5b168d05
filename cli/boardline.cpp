#include "cli/boardline.h"

#include "platform/console.h"
#include "protocol/board.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <QEventLoop>
#include <QTimer>

namespace cli {

namespace {

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

BoardLine::BoardLine(const QString &device, platform::StopRequests *stops)
    : m_stops(stops)
{
    m_port.setDevice(device);
}

bool BoardLine::wait(int ms, const std::function<bool()> &done)
{
    if (m_port.isLineLost() || mustStopNow())
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The board expects each step on time: a coarse timer may be 5 % off.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&m_port, &platform::SerialPort::lineLost, &loop, &QEventLoop::quit);
    if (done) {
        QObject::connect(&m_port, &platform::SerialPort::dataArrived, &loop, [&] {
            if (done())
                loop.quit();
        });
    }
    if (m_stops) {
        QObject::connect(m_stops, &platform::StopRequests::requested, &loop, [&](int signal) {
            m_stopSignal = signal;
            ++m_stopCount;
            if (mustStopNow())
                loop.quit();
            else if (m_stopCount == 1 && finishing)
                finishing();
        });
    }
    timer.start(ms);
    loop.exec();
    return !m_port.isLineLost() && !mustStopNow();
}

BoardLine::ReadResult BoardLine::read(int timeoutMs)
{
    ReadResult result;
    m_port.open();
    wait(timeoutMs, [&] {
        result.received += m_port.readAvailable();
        return protocol::isCompleteAnnouncement(result.received.toStdString());
    });
    result.received += m_port.readAvailable();
    result.lineLost = m_port.isLineLost();
    result.stopped = m_stopSignal != 0;
    m_port.close();
    return result;
}

BoardLine::WriteOutcome BoardLine::write(const QByteArray &settingsText, const QByteArray &beaconText)
{
    m_port.open();
    m_settingsSent = false;
    auto outcome = WriteOutcome::Acknowledged;
    for (const protocol::TimedStep &step : protocol::kWriteSteps) {
        if (!wait(step.afterMs)) {
            // Once the beacon is on the line only its store wait was cut short.
            if (step.step == protocol::WriteStep::Stored && !m_port.isLineLost())
                break;
            outcome = !mustStopNow()       ? WriteOutcome::LineLost
                      : !m_settingsSent ? WriteOutcome::StoppedBeforeSettings
                                        : WriteOutcome::StoppedMidway;
            break;
        }
        switch (step.step) {
        case protocol::WriteStep::WakeUp:
            m_port.write(bytes(protocol::kWakeUp));
            m_port.readAvailable(); // the board's announcement: it is not an answer to us
            break;
        case protocol::WriteStep::Settings:
            m_port.write(settingsText);
            m_settingsSent = true;
            break;
        case protocol::WriteStep::Acknowledgement:
            if (!protocol::isAcknowledgement(m_port.readAvailable().toStdString()))
                outcome = WriteOutcome::NotAcknowledged;
            else
                m_port.write(beaconText);
            break;
        case protocol::WriteStep::Stored:
            break;
        }
        if (outcome != WriteOutcome::Acknowledged)
            break;
    }
    m_port.close();
    return outcome;
}

} // namespace cli
