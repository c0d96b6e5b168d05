#pragma once

#include "platform/serialport.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {
class StopRequests;
}

namespace cli {

// The two exchanges with the board, on the same timeline as the window's, each from opening the
// line to closing it. Waiting runs the event loop, so the line is heard while we wait.
class BoardLine
{
public:
    // stops, if given, may end an exchange early: a read at once; a write at once until the
    // settings text is on the line, and from then on only at a second request, so that the board
    // is not left with new settings and its old beacon.
    explicit BoardLine(const QString &device, platform::StopRequests *stops = nullptr);

    struct ReadResult
    {
        QByteArray received;
        bool lineLost = false;
        bool stopped = false;
    };
    // Ends as soon as the announcement is complete (settings and beacon both arrived and decode),
    // else after timeoutMs. Throws
    // platform::SerialError when the line cannot be opened.
    ReadResult read(int timeoutMs);

    enum class WriteOutcome {
        Acknowledged,
        NotAcknowledged,
        LineLost,
        StoppedBeforeSettings, // nothing but the wake-up byte was sent
        StoppedMidway, // a second request, after the settings text and before the beacon
    };
    WriteOutcome write(const QByteArray &settingsText, const QByteArray &beaconText);

    // Called when a stop request arrives that the write will not obey until it is done.
    std::function<void()> finishing;
    // The last stop request's signal number; 0 when none came.
    int stopSignal() const { return m_stopSignal; }

private:
    // False when the line was lost, or a stop request must be obeyed now; done, if given, ends
    // the wait early.
    bool wait(int ms, const std::function<bool()> &done = {});
    bool mustStopNow() const { return m_stopSignal != 0 && (!m_settingsSent || m_stopCount > 1); }

    platform::SerialPort m_port;
    platform::StopRequests *m_stops;
    int m_stopSignal = 0;
    int m_stopCount = 0;
    bool m_settingsSent = false;
};

} // namespace cli
