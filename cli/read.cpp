/*
 * Reads the board's settings once and writes them out, as a profile with --json or as plain text
 * otherwise. The timeout is checked and stored by validate(), and execute() then holds the port,
 * waits for the announcement and writes the result. Values that had to be limited are reported
 * after the output, as warnings that leave the command successful.
 */
#include "cli/commands.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "protocol/board.h"

namespace cli {

namespace {

class Read : public Command
{
public:
    explicit Read(Context &context)
        : Command(context, QStringLiteral("read"),
                  QStringLiteral("Reads the board's settings: it announces them when the port opens. Values the "
                                 "board announced but that have no name here are shown as unknown (null)."))
    {
    }

private:
    void addOptions() override
    {
        addPortOption();
        m_parser.addOptions({m_json, m_timeout});
    }

    Result<> validate() override
    {
        bool ok = false;
        m_timeoutMs = m_parser.value(m_timeout).toInt(&ok);
        // Text such as "5s" fails the conversion, while "0" converts but lies below the range. The
        // upper end is ten minutes.
        if (!ok || m_timeoutMs < 1 || m_timeoutMs > 600000) {
            return Failure{kBadInput, QStringLiteral("--timeout: \"%1\" is not a number of milliseconds (1 to 600000)")
                                          .arg(m_parser.value(m_timeout))};
        }
        return Done{};
    }

    Result<> execute() override
    {
        const auto device = choosePort();
        if (!device)
            return device.failure();
        if (const auto held = holdPort(*device); !held)
            return held;
        // Before the open: a network host may keep it waiting for seconds.
        platform::StopRequests stops;
        // The pointer leads to a local object, so it holds good only until execute() returns; that
        // covers both the read and the output.
        m_stops = &stops;
        const auto values = readBoard(*device, m_timeoutMs);
        if (!values)
            return values.failure();
        if (!output(m_parser.isSet(m_json) ? profileJson(*values) : plainText(*values).toUtf8())) {
            // A stop can be what cut the output short, so it is looked at first; only without one
            // is this reported as a failed write.
            if (outputStop() != 0)
                return stoppedOutput();
            return Failure{kBoardFailed, QStringLiteral("read: %1; the output is incomplete.").arg(outputFailure())};
        }
        // Said only once the output succeeded, so an incomplete one is never announced as read.
        tell(QStringLiteral("Read %1.").arg(platform::devicePath(*device)));
        // A backup keeps what the board can take; say what the board holds instead.
        for (const protocol::Limited &limited : m_reading.limited) {
            const protocol::Field &field = protocol::field(limited.field);
            // With 12 announced and 10 shown, the warning gives both numbers and the allowed range
            // between them.
            warn(QStringLiteral("%1: the board announced %2, outside %3; shown as %4.")
                     .arg(QString::fromLatin1(field.key)).arg(limited.announced)
                     .arg(QString::fromStdString(protocol::allowedText(field))).arg(limited.shown));
        }
        return Done{};
    }

    QCommandLineOption m_json{QStringLiteral("json"),
                              QStringLiteral("Print the settings as a profile, for 'roipvoxctl write --from'.")};
    // The default is handed over as text, so without the option validate() parses it like a typed
    // value.
    QCommandLineOption m_timeout{QStringLiteral("timeout"),
                                 QStringLiteral("Wait at most this long for the announcement (default: %1).")
                                     .arg(protocol::kReadWaitMs),
                                 QStringLiteral("MS"), QString::number(protocol::kReadWaitMs)};
    int m_timeoutMs = protocol::kReadWaitMs;
};

} // namespace

int runRead(Context &context, const QStringList &arguments)
{
    return Read(context).run(arguments);
}

} // namespace cli
