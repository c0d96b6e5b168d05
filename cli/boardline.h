#pragma once

#include "cli/portlock.h"
#include "cli/result.h"
#include "cli/roipvoxctl.h"
#include "platform/boarddriver.h"
#include "platform/serialport.h"
#include "protocol/exchange.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace platform {
class StopRequests;
}

namespace cli {

// Opens the port (its device set), or says why it cannot be opened and what to do about it (kPortFailed).
Result<> openPort(platform::SerialPort &port, const Context &context);
// The ports' names, for a message: "ttyUSB0, ttyUSB1".
QString portNames(const QList<platform::PortInfo> &ports);
// A USB or Bluetooth port, the only kind ever guessed or suggested: a built-in UART (ttyS*, ttyAMA*)
// is often the console or a GPIO header, where a board's texts do not belong unless someone names it.
bool isAdapter(const platform::PortInfo &port);

// A network connection that broke as its server refused it (the board in use by another client) or
// before a word (nothing serves the port there), told as a port that could not be opened.
std::optional<Failure> refusedByServer(const platform::SerialPort &port, const QString &name);

// Why the board's rules refuse to write these values: every value nobody knows, or one the board
// cannot take (kBadInput). Said before anything is opened.
Failure refusal(const protocol::Report &report);
Failure refusal(const protocol::WritePlan &plan);

// The board's exchanges on one port for a whole command, through the shared driver: what the
// exchange reports is told here in roipvoxctl's words. Waiting runs the event loop, so the line is
// heard while we wait.
class BoardLine
{
public:
    // stops, if given, may end an exchange early: a read at once; a write at once until the
    // settings text is on the line. From then on the write finishes, so that the board is not left
    // with new settings and its old beacon, however many requests come: only Ctrl-C (SIGINT) from a
    // person who was told, on a terminal that still listens, that it would end the write at once.
    // With stops, an open that waits for a network host hears them, and one ends the wait.
    // lock, if given, is let go for each open and taken back after each close.
    BoardLine(const Context &context, const QString &device, platform::StopRequests *stops = nullptr,
              PortLock *lock = nullptr);

    // The board's values as it announced them. Ends as soon as the announcement is complete
    // (settings and beacon both arrived and decode), else after timeoutMs with whatever came.
    // hold: the line stays open for a write that follows, or for release().
    Result<protocol::Reading> read(int timeoutMs, bool hold = false);

    // The settings, then the beacon once the board acknowledged them; with check, the board read
    // again after a pause and compared. Called after a read answered on this line; on a line the
    // read held, nothing opens in between.
    Result<> write(const protocol::NamedValues &wanted, bool check);
    // A line the read held is let go.
    void release();

    // Called at the first stop request that the write will not obey until it is done; true when a
    // person on a terminal read that Ctrl-C again would end it at once.
    std::function<bool()> finishing;
    // Called whenever the exchange starts to wait for something else (a step, the check).
    std::function<void(protocol::Waiting)> waitingFor;
    // The last exchange's, once it is over.
    const protocol::Report &report() const { return m_driver.report(); }
    // A write's step and what is left of it.
    protocol::Progress progress() const { return m_driver.progress(); }
    // What came while the last read listened, up to protocol::Exchange::kKeptBytes.
    QByteArray received() const { return QByteArray::fromStdString(m_driver.exchange().received()); }

private:
    const protocol::Report &run();
    bool open();
    void close();
    void stopRequested(int signal);
    // Why the last exchange ended short of what it was asked for.
    Failure failure() const;
    Failure readFailure() const;
    Failure writeFailure() const;
    Failure notKept() const;

    const Context &m_context;
    platform::SerialPort m_port;
    platform::BoardDriver m_driver;
    QString m_path;
    platform::StopRequests *m_stops;
    PortLock *m_lock;
    int m_readWaitMs = protocol::kReadWaitMs;
    std::optional<Failure> m_openFailure;
    bool m_check = false; // the write reads the board back
    protocol::NamedValues m_wanted{};
    int m_stopSignal = 0; // the first request's, for the exit status
    bool m_told = false; // finishing() was called
    bool m_toldCtrlC = false; // and a person read that Ctrl-C again ends the write
};

} // namespace cli
