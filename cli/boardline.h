#pragma once

#include "platform/serialport.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace cli {

// The two exchanges with the board, on the same timeline as the window's, each from opening the
// line to closing it. Waiting runs the event loop, so the line is heard while we wait.
class BoardLine
{
public:
    explicit BoardLine(const QString &device);

    struct ReadResult
    {
        QByteArray received;
        bool lineLost = false;
    };
    // Ends as soon as the announcement is complete (settings and beacon both arrived and decode),
    // else after timeoutMs. Throws
    // platform::SerialError when the line cannot be opened.
    ReadResult read(int timeoutMs);

    enum class WriteOutcome { Acknowledged, NotAcknowledged, LineLost };
    WriteOutcome write(const QByteArray &settingsText, const QByteArray &beaconText);

private:
    // False when the line was lost meanwhile; done, if given, ends the wait early.
    bool wait(int ms, const std::function<bool()> &done = {});

    platform::SerialPort m_port;
};

} // namespace cli
