#pragma once

#include "cli/boardline.h"
#include "cli/portlock.h"
#include "cli/result.h"
#include "cli/roipvoxctl.h"
#include "cli/values.h"
#include "protocol/values.h"

#include <QCommandLineParser>
#include <QString>

#include <memory>

namespace platform {
class StopRequests;
}

namespace cli {

// What every command shares: its parser, its two outputs and the port it talks to.
class Command
{
public:
    Command(Context &context, const QString &name, const QString &description);
    virtual ~Command() = default;

    // Parses the command's arguments (its name first) and runs it; a failure is told here, once.
    int run(const QStringList &arguments);

protected:
    virtual void addOptions() = 0;
    // Everything given is checked before anything is opened.
    virtual Result<> validate() { return Done{}; }
    virtual Result<> execute() = 0;

    void addPortOption();
    // The board's port: -p, else ROIPVOX_PORT, else the only USB or Bluetooth port listed.
    Result<QString> choosePort();
    // Holds the port from here to the command's end; fails when another roipvoxctl has it.
    Result<> holdPort(const QString &device);
    PortLock m_lock;
    // The board's line for the whole command: its exchanges run on it one after another, so that the
    // pause the board needs between them is the exchange's to keep.
    BoardLine &boardLine(const QString &device);
    // One read exchange, as the window applies it. hold: the line stays open for a write after it.
    Result<Values> readBoard(const QString &device, int timeoutMs, bool hold = false);
    // The last read's, whose limited values the board holds other than it shows.
    protocol::Reading m_reading;
    // Where stop requests come from while exchanges run; none: the default handling ends us. Set
    // before the first exchange.
    platform::StopRequests *m_stops = nullptr;

    // A result line; a failure to write it is kept, and ends the command with kBoardFailed.
    void print(const QString &text);
    // Results as they are, handed over as standard output takes them; false when it did not take
    // them all: it failed (the reason is kept), or a stop request came while it took nothing more
    // (outputStop), and what it had not taken is dropped. Nothing is written after either.
    bool output(const QByteArray &bytes);
    // Why standard output failed, or empty; said with the command's failure.
    QString outputFailure() const { return m_outputFailure; }
    // The signal of a stop request that came while standard output took nothing more, or 0.
    int outputStop() const { return m_outputStop; }
    // Such a stop, as the command ends with it.
    Failure stoppedOutput() const;
    // A stop request is how the command ends (the monitor): one that came while standard output
    // took nothing more leaves it done.
    bool m_endsOnStop = false;
    // A line for a person, unless --quiet asked for none; true when it was written.
    bool tell(const QString &text);
    // A line for a person even under --quiet: something went wrong, or a signal changed the course.
    bool warn(const QString &text);
    bool quiet() const { return m_quietSet; }

    Context &m_context;
    QCommandLineParser m_parser;
    QString m_name;

private:
    std::unique_ptr<BoardLine> m_line;
    // The command line as this command takes it; help, once printed, ends the command.
    Result<> parse(const QStringList &arguments);
    bool m_helped = false;
    QString m_outputFailure;
    int m_outputStop = 0;
    bool m_quietSet = false;

    QCommandLineOption m_quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                               QStringLiteral("Say nothing on standard error unless something went wrong.")};

    QCommandLineOption m_portOption{{QStringLiteral("p"), QStringLiteral("port")},
                                    QStringLiteral("The board's port: a name (ttyUSB0), a path (/dev/serial/by-id/...), or a "
                                                   "board served over the network (rfc2217://HOST:PORT, socket://HOST:PORT). "
                                                   "Default: ROIPVOX_PORT, else the only USB or Bluetooth serial port there is."),
                                    QStringLiteral("PORT")};
};

// Words of text on lines of at most width columns (a longer word stands alone), each line after
// the first starting with indent spaces.
QStringList wrapped(const QString &text, int width, int indent);
// Help and advice fit lines this wide: the terminal's columns, else 80.
int lineWidth(int columns);

int runPorts(Context &context, const QStringList &arguments);
int runRead(Context &context, const QStringList &arguments);
int runWrite(Context &context, const QStringList &arguments);
int runMonitor(Context &context, const QStringList &arguments);
int runDoctor(Context &context, const QStringList &arguments);
// Not for people: what the bash completion asks.
int runComplete(Context &context, const QStringList &arguments);

} // namespace cli
