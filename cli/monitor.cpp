#include "cli/boardline.h"
#include "cli/commands.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/networkport.h"
#include "platform/serialport.h"
#include "protocol/settingstext.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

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
        m_endsOnStop = true;
    }

private:
    void addOptions() override
    {
        addPortOption();
        m_parser.addOptions({m_timestamps, m_follow});
    }

    Result<> execute() override
    {
        const auto device = choosePort();
        if (!device)
            return device.failure();
        const QString path = platform::devicePath(*device);
        if (const auto held = holdPort(*device); !held)
            return held;
        const bool stamped = m_parser.isSet(m_timestamps);
        const bool follow = m_parser.isSet(m_follow);
        // In place before the first open, and heard while an open waits for a network host: a
        // host that does not answer keeps each open, and each retry, waiting for 10 s.
        platform::StopRequests stops;
        m_stops = &stops;
        platform::SerialPort port;
        port.setDevice(*device);
        port.setServesEventsWhileOpening(true);
        QEventLoop loop;
        bool stopped = false;
        QObject::connect(&stops, &platform::StopRequests::requested, &loop, [&] {
            stopped = true;
            port.close(); // an open that waits gives up
            loop.quit();
        });
        m_lock.beforeOpen();
        const auto opened = openPort(port, m_context);
        if (!opened)
            m_lock.afterClose();
        if (stopped) {
            tell(QStringLiteral("Stopped while connecting to %1.").arg(path));
            return Done{};
        }
        // A service started at boot may come before the adapter does: it waits as for one that
        // went away.
        if (!opened && (!follow || QFileInfo::exists(path)))
            return opened;
        Result<> result = Done{};
        QTimer retry;
        retry.setInterval(kRetryMs);
        QObject::connect(&port, &platform::SerialPort::dataArrived, &loop, [&] {
            // Bytes told in the same turn as the stop: the monitor has ended.
            if (stopped)
                return;
            // While standard output takes nothing (a pipe nobody reads), the event loop waits with
            // it: the port is not read meanwhile, what the board sends waits there, and only
            // these bytes are held here.
            const QByteArray bytes = port.readAvailable();
            if (m_refusedTold && !bytes.isEmpty()) {
                // The server took us this time: the board speaks again.
                m_refusedTold = false;
                tell(QStringLiteral("%1 %2 is back.").arg(now(), path));
            }
            if (!output(stamped ? withTimestamps(bytes) : bytes)) {
                // A full card, or a reader that went away (`| head`): the log has a hole from here
                // on. A stop that came meanwhile is the monitor's way of ending.
                if (outputStop() == 0) {
                    result = Failure{kBoardFailed, QStringLiteral("monitor: %1; stopped monitoring %2.")
                                                       .arg(outputFailure(), path)};
                }
                loop.quit();
            }
        });
        QObject::connect(&port, &platform::SerialPort::lineLost, &loop, [&] {
            // A server that lets us in only to hang up at once is no board that went away: its
            // refusal is never the board's output, and a retry twice a second is no news.
            const auto refused = platform::isNetworkPortName(path) ? refusedByServer(port, path) : std::nullopt;
            if (!follow && refused) {
                result = *refused;
                loop.quit();
                return;
            }
            if (follow && refused) {
                port.close();
                m_lock.afterClose();
                if (!m_refusedTold) {
                    tell(QStringLiteral("%1 %2 hangs up at once (the board in use by another client, or nothing "
                                        "serving it); waiting for it.")
                             .arg(now(), path));
                }
                m_refusedTold = true;
                retry.start();
                return;
            }
            m_refusedTold = false;
            if (!follow) {
                result = Failure{kBoardFailed, platform::isNetworkPortName(path)
                                                   ? QStringLiteral("The connection to %1 dropped.").arg(path)
                                                   : QStringLiteral("%1 went away. Check the cable and the adapter.").arg(path)};
                loop.quit();
                return;
            }
            // Let go, so the system can give the adapter its name back when it returns.
            port.close();
            m_lock.afterClose();
            tell(QStringLiteral("%1 %2 went away; waiting for it to come back.").arg(now(), path));
            retry.start();
        });
        QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
            // Not back yet, whatever the reason: asking why (listing the ports) twice a second for days is waste.
            m_lock.beforeOpen();
            try {
                port.open();
            } catch (const platform::SerialError &) {
                m_lock.afterClose();
                return;
            }
            retry.stop();
            m_atLineStart = true;
            m_lineEnds = protocol::LineEnds();
            // Said once the board speaks: the server may hang up again at once.
            if (m_refusedTold)
                return;
            tell(QStringLiteral("%1 %2 is %3.").arg(now(), path, m_seen ? QStringLiteral("back") : QStringLiteral("here")));
            m_seen = true;
        });
        if (opened) {
            m_seen = true;
            tell(QStringLiteral("Monitoring %1. Ctrl-C ends.").arg(path));
        } else {
            tell((platform::isNetworkPortName(path) ? QStringLiteral("%1 %2 cannot be reached yet; waiting for it. Ctrl-C ends.")
                                                    : QStringLiteral("%1 %2 does not exist yet; waiting for it. Ctrl-C ends."))
                     .arg(now(), path));
            retry.start();
        }
        loop.exec();
        port.close();
        return result;
    }

    static QString now()
    {
        const QDateTime time = QDateTime::currentDateTime();
        return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
    }

    // Each line begins with the local time it began to arrive. Lines end at CR LF, CR or LF, as
    // the window's memo reads them; the bytes themselves pass unchanged.
    QByteArray withTimestamps(const QByteArray &bytes)
    {
        const QByteArray stamp = now().toUtf8() + ' ';
        QByteArray out;
        for (const char c : bytes) {
            const protocol::LineEnds::Byte kind = m_lineEnds.next(c);
            // The LF of a CR LF belongs to the line the CR ended.
            if (m_atLineStart && kind != protocol::LineEnds::Byte::SecondHalf)
                out += stamp;
            out += c;
            m_atLineStart = kind != protocol::LineEnds::Byte::Text;
        }
        return out;
    }

    QCommandLineOption m_timestamps{QStringLiteral("timestamps"),
                                    QStringLiteral("Begin each line with the local time (ISO 8601, milliseconds).")};
    QCommandLineOption m_follow{QStringLiteral("follow"),
                                QStringLiteral("When the device goes away, wait for the same path to come back (a "
                                               "/dev/serial/by-id/... link does when the adapter is plugged in "
                                               "again) and go on.")};
    static constexpr int kRetryMs = 500;
    bool m_seen = false; // the device was open once: when it comes again, it is back
    bool m_refusedTold = false; // a server hung up at once, and the person was told
    bool m_atLineStart = true;
    protocol::LineEnds m_lineEnds;
};

} // namespace

int runMonitor(Context &context, const QStringList &arguments)
{
    return Monitor(context).run(arguments);
}

} // namespace cli
