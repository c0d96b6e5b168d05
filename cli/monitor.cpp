#include "cli/commands.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/serialport.h"

#include <QDateTime>
#include <QEventLoop>

namespace cli {

namespace {

class Monitor : public Command
{
public:
    explicit Monitor(Context &context)
        : Command(context, QStringLiteral("monitor"),
                  QStringLiteral("Copies everything the board sends to standard output, unchanged, until Ctrl-C "
                                 "(the board's debug output needs its debug flag on: 'roipvoxctl write --debug on')."))
    {
    }

private:
    void addOptions() override
    {
        addPortOption();
        m_parser.addOption(m_timestamps);
    }

    int execute() override
    {
        const auto device = choosePort();
        if (!device)
            return m_exit;
        const QString path = platform::devicePath(*device);
        platform::SerialPort port;
        port.setDevice(*device);
        try {
            port.open();
        } catch (const platform::SerialError &error) {
            return portFailed(*device, error);
        }
        platform::StopRequests stop;
        QEventLoop loop;
        int exit = kDone;
        const bool stamped = m_parser.isSet(m_timestamps);
        QObject::connect(&port, &platform::SerialPort::dataArrived, &loop, [&] {
            const QByteArray bytes = port.readAvailable();
            // A reader that went away (`| head`) ends the monitor as Ctrl-C would.
            if (m_context.out->write(stamped ? withTimestamps(bytes) : bytes) < 0)
                loop.quit();
        });
        QObject::connect(&port, &platform::SerialPort::lineLost, &loop, [&] {
            tell(QStringLiteral("%1 went away. Check the cable and the adapter.").arg(path));
            exit = kBoardFailed;
            loop.quit();
        });
        QObject::connect(&stop, &platform::StopRequests::requested, &loop, &QEventLoop::quit);
        tell(QStringLiteral("Monitoring %1. Ctrl-C ends.").arg(path));
        loop.exec();
        port.close();
        return exit;
    }

    // Each line begins with the local time it began to arrive. Lines end at CR LF, CR or LF, as
    // the window's memo reads them; the bytes themselves pass unchanged.
    QByteArray withTimestamps(const QByteArray &bytes)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QByteArray stamp = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8() + ' ';
        QByteArray out;
        for (const char c : bytes) {
            // The LF of a CR LF belongs to the line the CR ended.
            const bool secondHalf = m_afterCarriageReturn && c == '\n';
            if (m_atLineStart && !secondHalf)
                out += stamp;
            out += c;
            m_atLineStart = c == '\n' || c == '\r';
            m_afterCarriageReturn = c == '\r';
        }
        return out;
    }

    QCommandLineOption m_timestamps{QStringLiteral("timestamps"),
                                    QStringLiteral("Begin each line with the local time (ISO 8601, milliseconds).")};
    bool m_atLineStart = true;
    bool m_afterCarriageReturn = false;
};

} // namespace

int runMonitor(Context &context, const QStringList &arguments)
{
    return Monitor(context).run(arguments);
}

} // namespace cli
