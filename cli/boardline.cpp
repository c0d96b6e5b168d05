#include "cli/boardline.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/portcheck.h"
#include "platform/networkport.h"
#include "protocol/board.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <csignal>

namespace cli {

namespace {

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Why a board served over the network could not be reached, naming HOST:PORT.
Failure networkFailure(const QString &name, const platform::SerialError &error)
{
    const auto parsed = platform::parseNetworkPort(name);
    const QString where = std::holds_alternative<platform::NetworkPort>(parsed)
                              ? std::get<platform::NetworkPort>(parsed).hostAndPort()
                              : name;
    const auto failed = [](const QString &message) { return Failure{kPortFailed, message}; };
    switch (error.reason()) {
    case platform::SerialError::Reason::Refused:
        return failed(QStringLiteral("Connection refused by %1: nothing listens there. Check that ser2net runs on the "
                                     "node and serves that port (and the ssh -L tunnel, if you use one).")
                          .arg(where));
    case platform::SerialError::Reason::NoSuchHost:
        return failed(QStringLiteral("Host not found: %1. Check the name in %2.")
                          .arg(std::get<platform::NetworkPort>(parsed).host, name));
    case platform::SerialError::Reason::NoAnswer:
        return failed(QStringLiteral("%1 did not answer within 10 s. Check that the host is up and reachable from here.")
                          .arg(where));
    case platform::SerialError::Reason::InUse:
        return failed(QStringLiteral("The board on %1 is in use by another client of its server. Close the other "
                                     "connection (a window, a roipvoxctl, a terminal) and try again.")
                          .arg(where));
    case platform::SerialError::Reason::Unsupported:
        return failed(QStringLiteral("This build of roipvoxctl has no network ports: run it on the node itself (ssh "
                                     "node roipvoxctl ...)."));
    case platform::SerialError::Reason::Other:
    case platform::SerialError::Reason::NoSuchPort:
    case platform::SerialError::Reason::PermissionDenied:
        break;
    }
    return failed(QString::fromStdString(error.what()) + QLatin1Char('.'));
}

} // namespace

QString portNames(const QList<platform::PortInfo> &ports)
{
    QStringList names;
    for (const platform::PortInfo &port : ports)
        names << port.name;
    return names.join(QStringLiteral(", "));
}

bool isAdapter(const platform::PortInfo &port)
{
    return port.vendorId || port.name.startsWith(QLatin1String("rfcomm"));
}

Result<> openPort(platform::SerialPort &port, const Context &context)
{
    // Two readers on one line take each other's bytes, and a write could lose its acknowledgement:
    // a port that another program has open is refused, whether or not that program took a lock.
    if (platform::portChecksAvailable()) {
        const platform::PortDevice device = platform::portDevice(platform::devicePath(port.Device()),
                                                                 context.systemRoot);
        if (device.isTerminal) {
            if (const auto holders = platform::portHolders(device.node, context.systemRoot); !holders.seen.isEmpty())
                return Failure{kPortFailed, platform::heldText(device.name, holders.seen)};
        }
    }
    platform::SerialError::Reason reason;
    try {
        port.open();
        return Done{};
    } catch (const platform::SerialError &error) {
        if (platform::isNetworkPortName(port.Device()))
            return networkFailure(port.Device(), error);
        reason = error.reason();
    }
    const QString path = platform::devicePath(port.Device());
    const auto failed = [](const QString &message) { return Failure{kPortFailed, message}; };
    // Whatever the system said, a folder or a plain file was never a serial port.
    const QFileInfo file(path);
    if (file.isDir() || file.isFile()) {
        return failed(QStringLiteral("%1 is a %2, not a serial port. Name the board's port, such as ttyUSB0 "
                                     "(roipvoxctl ports lists them).")
                          .arg(path, file.isDir() ? QStringLiteral("folder") : QStringLiteral("file")));
    }
    switch (reason) {
    case platform::SerialError::Reason::NoSuchPort: {
        const QList<platform::PortInfo> ports = context.listPorts();
        QString message = QStringLiteral("No such port: %1. %2")
                              .arg(path, ports.isEmpty() ? QStringLiteral("No serial port is listed here.")
                                                         : QStringLiteral("Ports here: %1.").arg(portNames(ports)));
        if (const QString cause = platform::openFailureCause(path, reason, context.systemRoot); !cause.isEmpty())
            message += QLatin1Char('\n') + cause;
        return failed(message);
    }
    case platform::SerialError::Reason::PermissionDenied:
        if (const QString cause = platform::openFailureCause(path, reason, context.systemRoot); !cause.isEmpty())
            return failed(QStringLiteral("Permission denied on %1. %2").arg(path, cause));
        return failed(QStringLiteral("Permission denied on %1. Serial ports belong to the dialout group: run "
                                     "'sudo usermod -aG dialout \"$USER\"', then log in again.")
                          .arg(path));
    case platform::SerialError::Reason::InUse:
        return failed(QStringLiteral("%1 is in use by another program. Close it (a serial terminal, the node's own "
                                     "service, another roipvoxctl) and try again.")
                          .arg(path));
    case platform::SerialError::Reason::Other:
    case platform::SerialError::Reason::Refused:
    case platform::SerialError::Reason::NoSuchHost:
    case platform::SerialError::Reason::NoAnswer:
    case platform::SerialError::Reason::Unsupported:
        // /dev/null, a terminal that is no serial line: the system opens them, the line settings fail.
        return failed(QStringLiteral("%1 exists but takes no serial line settings: it is not a serial port (/dev/null "
                                     "and terminals are not). Name the board's port, such as ttyUSB0 (roipvoxctl "
                                     "ports lists them).")
                          .arg(path));
    }
    return failed(path);
}

BoardLine::BoardLine(const Context &context, const QString &device, platform::StopRequests *stops, PortLock *lock)
    : m_context(context)
    , m_path(platform::devicePath(device))
    , m_stops(stops)
    , m_lock(lock)
{
    m_port.setDevice(device);
}

Result<> BoardLine::open()
{
    if (m_lock)
        m_lock->beforeOpen();
    const auto opened = openPort(m_port, m_context);
    if (!opened && m_lock)
        m_lock->afterClose();
    return opened;
}

void BoardLine::close()
{
    m_port.close();
    if (m_lock)
        m_lock->afterClose();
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
            stopRequested(signal);
            if (mustStopNow())
                loop.quit();
        });
    }
    timer.start(ms);
    loop.exec();
    return !m_port.isLineLost() && !mustStopNow();
}

void BoardLine::stopRequested(int signal)
{
    if (m_stopSignal == 0)
        m_stopSignal = signal;
    // A hang-up comes twice when a session drops (the kernel's, then the shell's), and a service
    // manager sends SIGTERM and SIGHUP together: neither is a person asking twice.
    if (signal == SIGINT && m_toldCtrlC)
        m_interrupted = true;
    if (!mustStopNow() && !m_told) {
        m_told = true;
        m_toldCtrlC = finishing && finishing();
    }
}

Result<QByteArray> BoardLine::read(int timeoutMs)
{
    if (const auto opened = open(); !opened)
        return opened.failure();
    QByteArray received;
    wait(timeoutMs, [&] {
        received += m_port.readAvailable();
        return protocol::isCompleteAnnouncement(received.toStdString());
    });
    received += m_port.readAvailable();
    const bool lost = m_port.isLineLost();
    close();
    if (m_stopSignal != 0) {
        return Failure{stoppedBy(m_stopSignal),
                       QStringLiteral("Stopped while reading %1, and the port was let go.")
                           .arg(m_path)};
    }
    if (lost) {
        if (platform::isNetworkPortName(m_path))
            return Failure{kBoardFailed, QStringLiteral("The connection to %1 dropped during the read.").arg(m_path)};
        return Failure{kBoardFailed,
                       QStringLiteral("%1 went away during the read. Check the cable and the adapter.").arg(m_path)};
    }
    return received;
}

Result<> BoardLine::write(const QByteArray &settingsText, const QByteArray &beaconText)
{
    if (const auto opened = open(); !opened)
        return opened.failure();
    m_settingsSent = false;
    Result<> outcome = Done{};
    for (const protocol::TimedStep &step : protocol::kWriteSteps) {
        if (!wait(step.afterMs)) {
            // Once the beacon is on the line only its store wait was cut short.
            if (step.step != protocol::WriteStep::Stored || m_port.isLineLost())
                outcome = writeCutShort();
            break;
        }
        // A text that did not reach the line in full loses it: nothing may follow a part of one.
        switch (step.step) {
        case protocol::WriteStep::WakeUp:
            if (!m_port.write(bytes(protocol::kWakeUp)))
                outcome = writeCutShort();
            else
                m_port.readAvailable(); // the board's announcement: it is not an answer to us
            break;
        case protocol::WriteStep::Settings:
            m_settingsSent = true; // even a part of it may have reached the board
            if (!m_port.write(settingsText))
                outcome = writeCutShort();
            break;
        case protocol::WriteStep::Acknowledgement:
            if (!protocol::isAcknowledgement(m_port.readAvailable().toStdString())) {
                outcome = Failure{m_stopSignal ? stoppedBy(m_stopSignal) : kBoardFailed,
                                  QStringLiteral("The board on %1 answered the read and took the settings text (it "
                                                 "may have applied it), but did not acknowledge it, so the beacon was "
                                                 "not sent. Read it again to see what it holds: roipvoxctl read -p %1")
                                      .arg(m_path)};
            } else if (!m_port.write(beaconText)) {
                outcome = writeCutShort();
            }
            break;
        case protocol::WriteStep::Stored:
            break;
        }
        if (!outcome)
            break;
    }
    close();
    return outcome;
}

Failure BoardLine::writeCutShort() const
{
    if (!mustStopNow() && platform::isNetworkPortName(m_path)) {
        if (!m_settingsSent) {
            return {kBoardFailed, QStringLiteral("The connection to %1 dropped during the write, before the settings "
                                                 "were sent: the board kept what it held.")
                                      .arg(m_path)};
        }
        return {kBoardFailed, QStringLiteral("The connection to %1 dropped during the write, after the settings text: "
                                             "the board may hold the new settings with its old beacon. Read it to "
                                             "see: roipvoxctl read -p %1")
                                  .arg(m_path)};
    }
    if (!mustStopNow()) {
        return {kBoardFailed, QStringLiteral("%1 went away during the write. Check the cable, then read the board to "
                                             "see what it kept.")
                                  .arg(m_path)};
    }
    if (!m_settingsSent) {
        return {stoppedBy(m_stopSignal),
                QStringLiteral("Stopped before the settings were sent: nothing was written, and %1 was let go.")
                    .arg(m_path)};
    }
    return {stoppedBy(m_stopSignal),
            QStringLiteral("Stopped at once after the settings text, before the beacon: the board may hold the new "
                           "settings with its old beacon. Read it to see: roipvoxctl read -p %1")
                .arg(m_path)};
}

} // namespace cli
