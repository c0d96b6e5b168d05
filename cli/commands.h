#pragma once

#include "cli/roipvoxctl.h"
#include "cli/values.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>

namespace platform {
class SerialError;
class StopRequests;
}

namespace cli {

// What every command shares: its parser, its two outputs and the port it talks to.
class Command
{
public:
    Command(Context &context, const QString &name, const QString &description);
    virtual ~Command() = default;

    // Parses the command's arguments (its name first) and runs it.
    int run(const QStringList &arguments);

protected:
    virtual void addOptions() = 0;
    // Everything given is checked before anything is opened.
    virtual int validate() { return kDone; }
    virtual int execute() = 0;

    void addPortOption();
    // The board's port: -p, else ROIPVOX_PORT, else the only USB or Bluetooth port listed. Without one, the
    // user has been told why and the exit status is set.
    std::optional<QString> choosePort();
    int portFailed(const QString &device, const platform::SerialError &error);
    // One read exchange, as the window applies it. Without an answer the user has been told
    // why and the exit status is set.
    std::optional<Values> readBoard(const QString &device, int timeoutMs);
    // What the last read limited to the ranges: the board holds other values than it shows.
    std::vector<protocol::Limited> m_limited;
    // Where stop requests come from while exchanges run; none: the default handling ends us.
    platform::StopRequests *m_stops = nullptr;
    // False when a stop request came meanwhile (the exit status is set).
    bool pause();
    // 128 + the signal's number, as a shell reports a program that a signal ended.
    static int stoppedBy(int signal) { return 128 + signal; }

    void print(const QString &text); // a result line
    void tell(const QString &text); // a line for a person

    Context &m_context;
    QCommandLineParser m_parser;
    QString m_name;
    int m_exit = kDone;

private:
    QCommandLineOption m_portOption{{QStringLiteral("p"), QStringLiteral("port")},
                                    QStringLiteral("The board's port: a name (ttyUSB0) or a path (/dev/serial/by-id/...). "
                                                   "Default: ROIPVOX_PORT, else the only USB or Bluetooth serial port there is."),
                                    QStringLiteral("PORT")};
};

int runPorts(Context &context, const QStringList &arguments);
int runRead(Context &context, const QStringList &arguments);
int runWrite(Context &context, const QStringList &arguments);
int runMonitor(Context &context, const QStringList &arguments);

} // namespace cli
