/*
 * Runs one read or write exchange with the board for the command line and turns each way it can
 * end badly into a Failure: an exit code and a text saying what the board may now hold. BoardLine
 * hands its open() and close() to the driver as hooks, starts an exchange, blocks until it is over
 * and then looks at the driver's report. What the report cannot carry, such as why the port did
 * not open or which signal came, is kept in members that read() and write() clear before they
 * start the driver. openPort() and the refusal texts stand apart from the class, so they need no
 * exchange.
 */
#include "cli/boardline.h"

#include "cli/values.h"
#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/portcheck.h"
#include "platform/networkport.h"
#include "protocol/board.h"

#include <QFileInfo>

#include <algorithm>
#include <csignal>

namespace cli {

namespace {

// Worded once for two paths: a server can drop the connection while the port opens
// (networkFailure) or after the open had succeeded (refusedByServer).
QString closedAtOnce(const QString &where)
{
    return QStringLiteral("Nothing serves the board at %1: the connection closed at once, before a word. Check that "
                          "ser2net runs on the node and serves that port (with an ssh -L tunnel, the port its far "
                          "end names), that its serial device is there, and that no other client has it.")
        .arg(where);
}

QString inUse(const QString &where)
{
    return QStringLiteral("The board on %1 is in use by another client of its server. Close the other connection (a "
                          "window, a roipvoxctl, a terminal) and try again.")
        .arg(where);
}

// A name that does not parse as a network port comes back unchanged, so a message still has
// something to show.
QString hostAndPort(const QString &name)
{
    const auto parsed = platform::parseNetworkPort(name);
    return std::holds_alternative<platform::NetworkPort>(parsed) ? std::get<platform::NetworkPort>(parsed).hostAndPort()
                                                                 : name;
}

} // namespace

// For a refusal that shows only after open() returned: there is no exception to read then, so the
// reason comes from the port itself. Any other reason gives nullopt, and the caller words the loss
// by how far its exchange had got.
std::optional<Failure> refusedByServer(const platform::SerialPort &port, const QString &name)
{
    switch (port.lineLostReason()) {
    case platform::SerialError::Reason::InUse:
        return Failure{kPortFailed, inUse(hostAndPort(name))};
    case platform::SerialError::Reason::ClosedAtOnce:
        return Failure{kPortFailed, closedAtOnce(hostAndPort(name))};
    default:
        return std::nullopt;
    }
}

namespace {

// Why a board served over the network could not be reached, naming HOST:PORT.
Failure networkFailure(const QString &name, const platform::SerialError &error)
{
    const auto parsed = platform::parseNetworkPort(name);
    const QString where = hostAndPort(name);
    const auto failed = [](const QString &message) { return Failure{kPortFailed, message}; };
    switch (error.reason()) {
    case platform::SerialError::Reason::Refused:
        return failed(QStringLiteral("Connection refused by %1: nothing listens there. Check that ser2net runs on the "
                                     "node and serves that port (and the ssh -L tunnel, if you use one).")
                          .arg(where));
    // std::get throws when parsed holds no NetworkPort, so this reason may only come for a name
    // that parsed.
    case platform::SerialError::Reason::NoSuchHost:
        return failed(QStringLiteral("Host not found: %1. Check the name in %2.")
                          .arg(std::get<platform::NetworkPort>(parsed).host, name));
    case platform::SerialError::Reason::NoAnswer:
        return failed(QStringLiteral("%1 did not answer within 10 s. Check that the host is up and reachable from here.")
                          .arg(where));
    case platform::SerialError::Reason::LookupFailed:
        return failed(QStringLiteral("%1. Check this machine's network and name server, or give the node's address "
                                     "in numbers (127.0.0.1 for an ssh -L tunnel).")
                          .arg(QString::fromStdString(error.what())));
    case platform::SerialError::Reason::ClosedAtOnce:
        return failed(closedAtOnce(where));
    // error.what() leads the sentence here, so it must read as a clause without a full stop; the
    // semicolon follows it directly.
    case platform::SerialError::Reason::LineSettings:
        return failed(QStringLiteral("%1; nothing was written. The board speaks 9600 baud, 8 data bits, no parity, 1 "
                                     "stop bit: serve it with ser2net's accepter telnet(rfc2217) and its connector "
                                     "set to 9600n81, or name a raw port of it (socket://) whose connector is.")
                          .arg(QString::fromStdString(error.what())));
    case platform::SerialError::Reason::InUse:
        return failed(inUse(where));
    case platform::SerialError::Reason::Unsupported:
        return failed(QStringLiteral("This build of roipvoxctl has no network ports: run it on the node itself (ssh "
                                     "node roipvoxctl ...)."));
    case platform::SerialError::Reason::LibraryMissing:
        return failed(QStringLiteral("%1: sudo apt install libgensio4. Local ports work without it.")
                          .arg(QString::fromStdString(error.what())));
    // These are named instead of left to a default, so a compiler that warns of unhandled
    // enumerators points here when a reason is added. They share the plain text below, which is
    // the error's own words and a full stop.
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

// USB adapters are told by their vendor id; Bluetooth serial ports on Linux are told by their
// name, rfcomm0 and so on. A port with neither is left out of the list in the "No such port"
// message.
bool isAdapter(const platform::PortInfo &port)
{
    return port.vendorId || port.name.startsWith(QLatin1String("rfcomm"));
}

// Opens the port or explains why not, going from the most telling cause to the least: another
// holder, then the network's reasons, then a path that is no device at all, then the system's
// reason. The holder check runs before open(), so a port refused for that is never opened here.
Result<> openPort(platform::SerialPort &port, const Context &context)
{
    // Two readers on one line take each other's bytes, and a write could lose its acknowledgement:
    // a port that another program has open is refused, whether or not that program took a lock.
    if (platform::portChecksAvailable()) {
        const platform::PortDevice device = platform::portDevice(platform::devicePath(port.Device()),
                                                                 context.systemRoot);
        // Holders are looked up only for a terminal device. Any other name goes straight to
        // open(), whose error then picks the message.
        if (device.isTerminal) {
            if (const auto holders = platform::portHolders(device.node, context.systemRoot); !holders.seen.isEmpty())
                return Failure{kPortFailed, platform::heldText(device.name, holders.seen)};
        }
    }
    // Declared outside the try because the local explanations below need it after the handler. It
    // is set on the one path that gets there: success and network names have returned by then, and
    // an exception of another type leaves the function.
    platform::SerialError::Reason reason;
    try {
        port.open();
        return Done{};
    } catch (const platform::SerialError &error) {
        // Network names must leave here: all that follows examines a path on this machine, which
        // they do not have.
        if (platform::isNetworkPortName(port.Device()))
            return networkFailure(port.Device(), error);
        reason = error.reason();
    }
    const QString path = platform::devicePath(port.Device());
    const auto failed = [](const QString &message) { return Failure{kPortFailed, message}; };
    // Whatever the system said, a folder or a plain file was never a serial port.
    const QFileInfo file(path);
    // A device node is neither a folder nor a regular file, so real ports pass this test, and so
    // does a path that does not exist, which the NoSuchPort case then explains. QFileInfo follows
    // symbolic links, so a link to a port passes too.
    if (file.isDir() || file.isFile()) {
        return failed(QStringLiteral("%1 is a %2, not a serial port. Name the board's port, such as ttyUSB0 "
                                     "(roipvoxctl ports lists them).")
                          .arg(path, file.isDir() ? QStringLiteral("folder") : QStringLiteral("file")));
    }
    switch (reason) {
    case platform::SerialError::Reason::NoSuchPort: {
        // The list is this function's own copy, cut down to adapters. For /dev/ttyUSB1 with only
        // ttyUSB0 plugged in, the text becomes "No such port: /dev/ttyUSB1. Ports here: ttyUSB0."
        QList<platform::PortInfo> adapters = context.listPorts();
        adapters.removeIf([](const platform::PortInfo &port) { return !isAdapter(port); });
        QString message = QStringLiteral("No such port: %1. %2")
                              .arg(path, adapters.isEmpty()
                                             ? QStringLiteral("No USB or Bluetooth serial port is plugged in.")
                                             : QStringLiteral("Ports here: %1.").arg(portNames(adapters)));
        if (const QString cause = platform::openFailureCause(path, reason, context.systemRoot); !cause.isEmpty())
            message += QLatin1Char('\n') + cause;
        return failed(message);
    }
    case platform::SerialError::Reason::PermissionDenied:
        // A cause found on this system replaces the general advice about the dialout group;
        // without one, that advice is the fallback.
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
    case platform::SerialError::Reason::LookupFailed:
    case platform::SerialError::Reason::NoAnswer:
    case platform::SerialError::Reason::ClosedAtOnce:
    case platform::SerialError::Reason::LineSettings:
    case platform::SerialError::Reason::Unsupported:
    case platform::SerialError::Reason::LibraryMissing:
        // /dev/null, a terminal that is no serial line: the system opens them, the line settings fail.
        return failed(QStringLiteral("%1 exists but takes no serial line settings: it is not a serial port (/dev/null "
                                     "and terminals are not). Name the board's port, such as ttyUSB0 (roipvoxctl "
                                     "ports lists them).")
                          .arg(path));
    }
    // Each case above returns, so only a value outside the enumeration gets here; the function
    // still has to return something on that path.
    return failed(path);
}

namespace {

// The list must not be empty: an empty one would fall through to the plural text with no names in
// it. Both refusal() overloads check that first. keys and options are filled in the same pass, so
// they name the fields in the same order.
Failure unknownValues(const std::vector<protocol::FieldId> &unknown)
{
    QStringList keys, options;
    for (const protocol::FieldId id : unknown) {
        const Field &field = fieldOf(id);
        keys << field.key;
        // All three texts go into one arg() call, which replaces the markers in a single pass: a
        // percent sign inside one text is not taken for a marker of the next.
        options << QStringLiteral("--%1 %2 (%3)").arg(field.option, field.valueName, field.allowed);
    }
    // Every one at once: a board with several takes one run, not one run each.
    if (keys.size() == 1) {
        return {kBadInput, QStringLiteral("%1: the board's value is unknown here. Give it with %2, or in the profile; "
                                          "nothing was written.")
                               .arg(keys.front(), options.front())};
    }
    return {kBadInput, QStringLiteral("%1: the board's values are unknown here. Give them with %2, or in the "
                                      "profile; nothing was written.")
                           .arg(keys.join(QStringLiteral(", ")), options.join(QStringLiteral(", ")))};
}

} // namespace

// Unknown values go before the problem text, because they can be answered with the options that
// unknownValues() lists. The exit code is kBadInput in both cases: the input has to change, not
// the port or the board.
Failure refusal(const protocol::Report &report)
{
    if (!report.unknown.empty())
        return unknownValues(report.unknown);
    return {kBadInput, QString::fromStdString(report.problem) + QStringLiteral("; nothing was written.")};
}

// The same rule for a plan that was refused without any exchange, so both ways give the same words
// and exit code.
Failure refusal(const protocol::WritePlan &plan)
{
    if (!plan.unknown.empty())
        return unknownValues(plan.unknown);
    return {kBadInput, QString::fromStdString(plan.problem) + QStringLiteral("; nothing was written.")};
}

// stops and lock may be null, and each is tested before use. The hooks set here capture this, so
// the object must stay at its address for as long as the driver may call them.
BoardLine::BoardLine(const Context &context, const QString &device, platform::StopRequests *stops, PortLock *lock)
    : m_context(context)
    , m_driver(m_port)
    , m_path(platform::devicePath(device))
    , m_stops(stops)
    , m_lock(lock)
{
    m_port.setDevice(device);
    m_driver.openLine = [this] { return open(); };
    m_driver.closeLine = [this] { close(); };
    // waitingFor is looked at on each signal, not once here, so it may be set or changed after
    // construction.
    QObject::connect(&m_driver, &platform::BoardDriver::waitingChanged, &m_driver, [this](protocol::Waiting waiting) {
        if (waitingFor)
            waitingFor(waiting);
    });
    if (m_stops) {
        // A host that does not answer keeps an open waiting for 10 s: a stop must not wait with it.
        m_port.setServesEventsWhileOpening(true);
        // With m_driver as the receiver, Qt drops this connection when the driver is destroyed, so
        // a StopRequests that outlives this object does not call into it.
        QObject::connect(m_stops, &platform::StopRequests::requested, &m_driver,
                         [this](int signal) { stopRequested(signal); });
    }
}

// What the last exchange left is cleared before startRead(), since open() and stopRequested() may
// fill it from then on. timeoutMs is kept as well, because readFailure() quotes it.
Result<protocol::Reading> BoardLine::read(int timeoutMs, bool hold)
{
    m_readWaitMs = timeoutMs;
    m_openFailure.reset();
    m_stopSignal = 0;
    m_told = m_toldCtrlC = false;
    m_driver.startRead(timeoutMs, hold);
    if (run().outcome != protocol::Outcome::Read)
        return failure();
    // The reading can succeed although a signal came as it ended. It is then reported as stopped,
    // and the line is released first because hold may have left it open.
    if (m_stopSignal != 0) {
        m_driver.release();
        return Failure{stoppedBy(m_stopSignal), QStringLiteral("Stopped while reading %1, and the port was let go.").arg(m_path)};
    }
    return *report().reading;
}

// wanted and check are kept beside the driver's copy of the request: notKept() sets the written
// values against those read back, and writeFailure() needs to know whether a check was still due.
// The wait is set too, as a check that fails goes through readFailure(), which quotes it. Unlike
// read(), a finished write returns Done even if a signal was recorded.
Result<> BoardLine::write(const protocol::NamedValues &wanted, bool check)
{
    m_readWaitMs = protocol::kReadWaitMs;
    m_wanted = wanted;
    m_check = check;
    m_openFailure.reset();
    m_stopSignal = 0;
    m_told = m_toldCtrlC = false;
    m_driver.startWrite(wanted, check);
    if (run().outcome != protocol::Outcome::Written)
        return failure();
    return Done{};
}

void BoardLine::release()
{
    m_driver.release();
}

const protocol::Report &BoardLine::run()
{
    m_driver.waitUntilOver();
    return m_driver.report();
}

// The driver learns only true or false; the reason stays in m_openFailure, which the failure
// methods return for OpenFailed. Each beforeOpen() is answered by an afterClose(): here when the
// open fails, in close() when it succeeded.
bool BoardLine::open()
{
    if (m_lock)
        m_lock->beforeOpen();
    const auto opened = openPort(m_port, m_context);
    if (opened)
        return true;
    m_openFailure = opened.failure();
    if (m_lock)
        m_lock->afterClose();
    return false;
}

void BoardLine::close()
{
    // A port that is not active has nothing to close, and returning here keeps a repeated call, or
    // one after a failed open(), from calling afterClose() again. Below, the port is closed before
    // the lock hears of it.
    if (!m_port.Active())
        return;
    m_port.close();
    if (m_lock)
        m_lock->afterClose();
}

// The first signal is kept, as it decides the exit code. Ctrl-C twice: the first asks the driver
// to stop and, if the exchange still runs, calls finishing(); if that returned true, the second
// stops at once. SIGTERM twice only asks twice, but SIGINT after SIGTERM can cut the exchange
// short.
void BoardLine::stopRequested(int signal)
{
    // One that comes as the exchange ends still stops what follows it.
    if (m_stopSignal == 0)
        m_stopSignal = signal;
    if (!m_driver.running())
        return;
    // A hang-up comes twice when a session drops (the kernel's, then the shell's), and a service
    // manager sends SIGTERM and SIGHUP together: neither is a person asking twice.
    if (signal == SIGINT && m_toldCtrlC)
        return m_driver.stop(protocol::Stop::Now);
    m_driver.stop(protocol::Stop::Asked);
    // stop() may have ended the exchange already, so running() is asked again: finishing() is
    // called only while there is something left to finish, and once per exchange. If it is unset
    // or returns false, a further Ctrl-C never turns into Stop::Now.
    if (m_driver.running() && !m_told) {
        m_told = true;
        m_toldCtrlC = finishing && finishing();
    }
}

// Needs a report with a reading, as it is dereferenced unchecked; failure() calls it only for
// NotKept. Both sides pass through Values and shown(), so the written and the read value appear in
// the same form.
Failure BoardLine::notKept() const
{
    const protocol::Report &report = m_driver.report();
    const Values wrote = valuesFrom(m_wanted);
    const Values reads = valuesFromReading(*report.reading);
    QStringList names;
    for (const protocol::FieldId id : report.notKept) {
        const Field &field = fieldOf(id);
        // A value the board holds out of its range reads as the range's end; say what it holds.
        QString held = shown(field, reads.value(field.key));
        // With a range that ends at 8 and a board that announced 12, reads holds 8; the match here
        // replaces it, and the message says "reads 12".
        for (const protocol::Limited &limited : report.reading->limited) {
            if (limited.field == id)
                held = QString::number(limited.announced);
        }
        names << QStringLiteral("%1 (wrote %2, reads %3)").arg(field.key, shown(field, wrote.value(field.key)), held);
    }
    return {kBoardFailed, QStringLiteral("The board did not keep: %1.").arg(names.join(QStringLiteral(", ")))};
}

// Sorts by phase before wording anything: a plain read, a check that found differences, a write
// that did not finish, and last a finished write whose read-back failed. Only in the last case is
// it certain that the board was written.
Failure BoardLine::failure() const
{
    const protocol::Report &report = m_driver.report();
    if (!m_driver.exchange().isWrite())
        return readFailure();
    // This has to come before the tests on checking: readFailure() has no words for NotKept and
    // would say that the board announced nothing.
    if (report.outcome == protocol::Outcome::NotKept)
        return notKept();
    if (!report.checking)
        return writeFailure();
    // The write finished: a stop before the line opened again leaves only the check undone.
    if (report.outcome == protocol::Outcome::Stopped && report.endedWhile == protocol::Waiting::Pause) {
        return {stoppedBy(m_stopSignal),
                QStringLiteral("The write finished; stopped before reading the board back to check it.")};
    }
    if (report.outcome == protocol::Outcome::Stopped && report.endedWhile == protocol::Waiting::Open) {
        return {stoppedBy(m_stopSignal),
                QStringLiteral("The write finished; stopped while connecting to %1 again to read the board back, "
                               "so it was not checked.")
                    .arg(m_path)};
    }
    Failure failed = readFailure();
    // The board was written: a port that another program took meanwhile is the check's failure,
    // not a write that never happened.
    if (failed.exit == kPortFailed)
        failed.exit = kBoardFailed;
    // Added on a line of its own below whatever the read said, so the cause stays readable. If the
    // read-back was stopped by a signal, the exit code remains the signal's; only kPortFailed was
    // changed above.
    failed.message += QStringLiteral("\nThe board took the settings, but could not be read back to check them.");
    return failed;
}

// Serves a plain read and the read-back after a write alike, so its texts speak of the read only;
// failure() adds what is known of the write.
Failure BoardLine::readFailure() const
{
    const protocol::Report &report = m_driver.report();
    switch (report.outcome) {
    case protocol::Outcome::OpenFailed:
        // Set whenever this outcome comes about: the driver reports OpenFailed after open()
        // returned false, and open() stores the failure before it does so.
        return *m_openFailure;
    case protocol::Outcome::Stopped:
        if (report.endedWhile == protocol::Waiting::Open || report.endedWhile == protocol::Waiting::Pause) {
            return {stoppedBy(m_stopSignal),
                    QStringLiteral("Stopped while connecting to %1, before anything was sent.").arg(m_path)};
        }
        return {stoppedBy(m_stopSignal),
                QStringLiteral("Stopped while reading %1, and the port was let go.").arg(m_path)};
    case protocol::Outcome::Lost:
    case protocol::Outcome::Closed:
        if (platform::isNetworkPortName(m_path)) {
            // A server that turns this client away can let the connection open first, so the loss
            // shows up as a failed read. Its own reason is more use than "dropped during the
            // read".
            if (auto refused = refusedByServer(m_port, m_path))
                return *refused;
            return {kBoardFailed, QStringLiteral("The connection to %1 dropped during the read.").arg(m_path)};
        }
        return {kBoardFailed,
                QStringLiteral("%1 went away during the read. Check the cable and the adapter.").arg(m_path)};
    case protocol::Outcome::NoAnswer:
    case protocol::Outcome::Malformed:
    case protocol::Outcome::Refused:
    case protocol::Outcome::Read:
    case protocol::Outcome::NotAcknowledged:
    case protocol::Outcome::Written:
    case protocol::Outcome::NotKept:
        break;
    }
    // A garbled announcement is treated like none, as the window does.
    QString message = QStringLiteral("The board on %1 did not announce its settings within %2 ms.\n")
                          .arg(m_path).arg(m_readWaitMs);
    // The count separates two faults: no bytes point to the wrong port or a board without power,
    // while some bytes show that the line is alive but carries something else.
    if (report.receivedBytes == 0)
        message += QStringLiteral("Nothing came. Check that this is the board's port and that the board is powered.");
    else
        message += QStringLiteral("%1 bytes came, but no settings among them. 'roipvoxctl monitor' shows what it "
                                  "sends.")
                       .arg(report.receivedBytes);
    return {kBoardFailed, message};
}

// Two facts choose the text: how the exchange ended and how much had been sent. Up to the settings
// text the board is unchanged; after it, the settings may be new while the beacon is old, and the
// user is told to read the board.
Failure BoardLine::writeFailure() const
{
    const protocol::Report &report = m_driver.report();
    const bool settingsSent = report.sent != protocol::Sent::Nothing;
    switch (report.outcome) {
    case protocol::Outcome::Refused:
        return refusal(report);
    case protocol::Outcome::OpenFailed:
        return *m_openFailure;
    case protocol::Outcome::NotAcknowledged:
        // A signal that came while the acknowledgement was awaited wins the exit code, but the
        // text still tells of the missing acknowledgement, since that decides what the board
        // holds.
        return {m_stopSignal ? stoppedBy(m_stopSignal) : kBoardFailed,
                QStringLiteral("The board on %1 answered the read and took the settings text (it may have applied it), "
                               "but did not acknowledge it, so the beacon was not sent. Read it again to see what it "
                               "holds: roipvoxctl read -p %1")
                    .arg(m_path)};
    case protocol::Outcome::Stopped:
        switch (report.sent) {
        case protocol::Sent::Nothing:
            if (report.endedWhile == protocol::Waiting::Open) {
                return {stoppedBy(m_stopSignal),
                        QStringLiteral("Stopped while connecting to %1, before anything was sent: nothing was "
                                       "written.")
                            .arg(m_path)};
            }
            return {stoppedBy(m_stopSignal),
                    QStringLiteral("Stopped before the settings were sent: nothing was written, and %1 was let go.")
                        .arg(m_path)};
        case protocol::Sent::Settings:
            return {stoppedBy(m_stopSignal),
                    QStringLiteral("Stopped at once after the settings text, before the beacon: the board may hold "
                                   "the new settings with its old beacon. Read it to see: roipvoxctl read -p %1")
                        .arg(m_path)};
        case protocol::Sent::Everything:
            // The line let go before the board had stored the beacon.
            if (!report.writeFinished) {
                return {stoppedBy(m_stopSignal),
                        QStringLiteral("Stopped at once while the board stored the beacon: it may hold the new "
                                       "settings with its old beacon. Read it to see: roipvoxctl read -p %1")
                            .arg(m_path)};
            }
            // The write is complete in both texts. They differ in whether a check had been asked
            // for and is now left undone.
            if (!m_check)
                return {stoppedBy(m_stopSignal), QStringLiteral("The write finished, then stopped as asked.")};
            return {stoppedBy(m_stopSignal),
                    QStringLiteral("The write finished; stopped before reading the board back to check it.")};
        }
        // Reached only by a value outside the enumeration, as each case above returns.
        break;
    case protocol::Outcome::Lost:
    case protocol::Outcome::Closed:
    case protocol::Outcome::NoAnswer:
    case protocol::Outcome::Malformed:
    case protocol::Outcome::Read:
    case protocol::Outcome::Written:
    case protocol::Outcome::NotKept:
        break;
    }
    if (platform::isNetworkPortName(m_path)) {
        if (!settingsSent) {
            // The server's refusal counts only while no settings were sent and the line was lost.
            // Once the settings text has gone out, what matters is the state of the board, so the
            // text further down is used whatever the server's reason.
            if (auto refused = refusedByServer(m_port, m_path); refused && report.outcome == protocol::Outcome::Lost)
                return *refused;
            return {kBoardFailed, QStringLiteral("The connection to %1 dropped during the write, before the settings "
                                                 "were sent: the board kept what it held.")
                                      .arg(m_path)};
        }
        return {kBoardFailed, QStringLiteral("The connection to %1 dropped during the write, after the settings text: "
                                             "the board may hold the new settings with its old beacon. Read it to "
                                             "see: roipvoxctl read -p %1")
                                  .arg(m_path)};
    }
    // A local port gets one text for both stages, so it leaves open what the board kept and sends
    // the user to read it.
    return {kBoardFailed, QStringLiteral("%1 went away during the write. Check the cable, then read the board to "
                                         "see what it kept.")
                              .arg(m_path)};
}

} // namespace cli
