#pragma once

#include "cli/portlock.h"
#include "cli/result.h"
#include "cli/roipvoxctl.h"
#include "platform/serialport.h"

#include <QByteArray>
#include <QString>

#include <functional>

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

// The two exchanges with the board, on the same timeline as the window's, each from opening the
// line to closing it. Waiting runs the event loop, so the line is heard while we wait.
class BoardLine
{
public:
    // stops, if given, may end an exchange early: a read at once; a write at once until the
    // settings text is on the line. From then on the write finishes, so that the board is not left
    // with new settings and its old beacon, however many requests come: only Ctrl-C (SIGINT) from a
    // person who was told, on a terminal that still listens, that it would end the write at once.
    // lock, if given, is let go for each open and taken back after each close.
    BoardLine(const Context &context, const QString &device, platform::StopRequests *stops = nullptr,
              PortLock *lock = nullptr);

    // What came while the board announced itself. Ends as soon as the announcement is complete
    // (settings and beacon both arrived and decode), else after timeoutMs with whatever came.
    Result<QByteArray> read(int timeoutMs);

    // The settings text, then the beacon text once the board acknowledged it; done when the
    // board has had its time to store the beacon. Called after a read answered on this line.
    Result<> write(const QByteArray &settingsText, const QByteArray &beaconText);

    // Called at the first stop request that the write will not obey until it is done; true when a
    // person on a terminal read that Ctrl-C again would end it at once.
    std::function<bool()> finishing;
    // The first stop request's signal number; 0 when none came.
    int stopSignal() const { return m_stopSignal; }
    // True once the settings text went to the line, even a part of it: the board may have changed.
    bool settingsSent() const { return m_settingsSent; }

private:
    // False when the line was lost, or a stop request must be obeyed now; done, if given, ends
    // the wait early.
    Result<> open();
    void close();
    bool wait(int ms, const std::function<bool()> &done = {});
    bool mustStopNow() const { return m_stopSignal != 0 && (!m_settingsSent || m_interrupted); }
    void stopRequested(int signal);
    // Why a write ended before its last step.
    Failure writeCutShort() const;

    const Context &m_context;
    platform::SerialPort m_port;
    QString m_path;
    platform::StopRequests *m_stops;
    PortLock *m_lock;
    int m_stopSignal = 0;
    bool m_told = false; // finishing() was called
    bool m_toldCtrlC = false; // and a person read that Ctrl-C again ends the write
    bool m_interrupted = false;
    bool m_settingsSent = false;
};

} // namespace cli
