#include "cli/boardline.h"
#include "cli/commands.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/networkport.h"
#include "protocol/board.h"
#include "protocol/exchange.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace cli {

namespace {

// A profile is a few hundred bytes; more is a wrong file, or an endless one (/dev/zero) that would
// fill the memory of a small node.
constexpr qint64 kMaxProfileBytes = 64 * 1024;

// At most one byte more than a profile may hold, so that a longer one shows without reading it all.
QByteArray readProfile(QIODevice &device)
{
    QByteArray data;
    while (data.size() <= kMaxProfileBytes) {
        const QByteArray chunk = device.read(kMaxProfileBytes + 1 - data.size());
        if (chunk.isEmpty())
            break;
        data += chunk;
    }
    return data;
}

QString quoted(const std::string &text)
{
    return QLatin1Char('"') + QString::fromStdString(text) + QLatin1Char('"');
}

class Write : public Command
{
public:
    explicit Write(Context &context)
        : Command(context, QStringLiteral("write"),
                  QStringLiteral("Changes the board's settings. Reads the board first, lays the profile and then the "
                                 "options over what it announced, writes everything, and reads it again to check "
                                 "that the board kept it. Prints what changed."))
    {
        for (const Field &field : fields()) {
            m_fieldOptions << QCommandLineOption(field.option, describe(field) + QLatin1Char('.'),
                                                 field.valueName);
        }
    }

private:
    void addOptions() override
    {
        addPortOption();
        m_parser.addOptions({m_from, m_fromName});
        m_parser.addOptions(m_fieldOptions);
        m_parser.addOptions({m_dryRun, m_force, m_noVerify, m_json});
    }

    Result<> validate() override
    {
        if (m_parser.isSet(m_from)) {
            const QString file = m_parser.value(m_from);
            QByteArray json;
            if (file == QLatin1String("-")) {
                json = m_context.in ? readProfile(*m_context.in) : QByteArray();
            } else {
                QFile profile(file);
                if (!profile.open(QIODevice::ReadOnly))
                    return Failure{kBadInput, QStringLiteral("--from: cannot read %1: %2").arg(file, profile.errorString())};
                json = readProfile(profile);
            }
            QString name = file == QLatin1String("-") ? QStringLiteral("standard input") : file;
            // A program passing its own data names it as its user knows it.
            if (m_parser.isSet(m_fromName))
                name = m_parser.value(m_fromName);
            if (json.size() > kMaxProfileBytes) {
                return Failure{kBadInput, QStringLiteral("--from: %1 holds more than %2 kB; a profile is a few hundred "
                                                         "bytes, as 'roipvoxctl read --json' prints it")
                                              .arg(name).arg(kMaxProfileBytes / 1024)};
            }
            const auto parsed = parseProfile(json);
            if (!parsed) {
                return Failure{parsed.failure().exit, QStringLiteral("%1: %2").arg(name, parsed.failure().message)};
            }
            m_given = *parsed;
        }
        for (int i = 0; i < fields().size(); ++i) {
            if (!m_parser.isSet(m_fieldOptions[i]))
                continue;
            const Field &field = fields()[i];
            const auto parsed = parseOptionValue(field, m_parser.value(m_fieldOptions[i]));
            if (!parsed)
                return Failure{parsed.failure().exit, QStringLiteral("--%1: %2").arg(field.option, parsed.failure().message)};
            m_given.insert(field.key, *parsed);
        }
        return Done{};
    }

    Result<> execute() override
    {
        const auto device = choosePort();
        if (!device)
            return device.failure();
        const QString path = platform::devicePath(*device);
        // Read, write and check are one change: nobody takes the port between them.
        if (const auto held = holdPort(*device); !held)
            return held;
        // From here on Ctrl-C, SIGTERM and SIGHUP (a dropped SSH session) end the write cleanly.
        platform::StopRequests stops;
        m_stops = &stops;

        tell(QStringLiteral("Reading the board on %1...").arg(path));
        // Over a network port the connection is held from the read to the write: its server would
        // let another client in between. A local port is held by its lock, and opened anew.
        const auto announced = readBoard(*device, protocol::kReadWaitMs, platform::isNetworkPortName(*device));
        if (!announced) {
            const Failure &failure = announced.failure();
            return Failure{failure.exit, failure.message + QStringLiteral("\nNothing was written.")};
        }
        BoardLine &line = boardLine(*device);
        Values wanted = *announced;
        for (auto it = m_given.begin(); it != m_given.end(); ++it)
            wanted.insert(it.key(), it.value());
        const protocol::NamedValues named = namedValues(wanted);
        const bool check = !m_parser.isSet(m_noVerify);
        // Asked of the board's rules before anything is decided: every value nobody knows is named
        // even when nothing else would change.
        const protocol::WritePlan planned = protocol::planWrite(named);
        if (!planned.writable()) {
            line.release();
            return refusal(planned);
        }

        const bool unchanged = protocol::changedFields(m_reading, named).empty();
        const bool writes = !unchanged || m_parser.isSet(m_force);
        if (!writes && !m_parser.isSet(m_dryRun)) {
            line.release();
            tell(QStringLiteral("No value changes; nothing was written."));
            printResult(*announced, wanted, false, &wanted);
            return Done{};
        }
        if (m_parser.isSet(m_dryRun)) {
            line.release();
            if (!m_parser.isSet(m_json)) {
                print(QStringLiteral("settings text: %1").arg(quoted(planned.settingsText)));
                print(QStringLiteral("beacon text: %1").arg(quoted(planned.beaconText)));
            }
            printChanges(*announced, wanted);
            printResult(*announced, wanted, writes, &wanted);
            tell(QStringLiteral("Dry run: nothing was sent."));
            return Done{};
        }

        tell(QStringLiteral("Writing (about %1 s)...").arg(protocol::writeDurationMs(false) / 1000));
        line.finishing = [this, &line] {
            endProgress();
            const QString finishing = QStringLiteral("Finishing the write first (at most %1 s), so that the board is "
                                                     "not left with new settings and its old beacon.")
                                          .arg((line.progress().leftMs + 999) / 1000);
            // Only a person at a terminal can press Ctrl-C again; a journal or a log must not be
            // told so. Said under --quiet too: a signal has changed what the program does.
            if (!m_context.errIsTerminal) {
                warn(finishing);
                return false;
            }
            return warn(finishing + QStringLiteral(" Ctrl-C again ends it at once."));
        };
        QTimer progress;
        line.waitingFor = [&](protocol::Waiting now) {
            if (progress.isActive())
                showProgress(line.progress());
            if (now != protocol::Waiting::Pause || line.progress().step != protocol::Step::Verify)
                return;
            progress.stop();
            endProgress();
            printChanges(*announced, wanted);
            tell(QStringLiteral("Checking..."));
        };
        if (m_context.errIsTerminal && !quiet()) {
            QObject::connect(&progress, &QTimer::timeout, [&] { showProgress(line.progress()); });
            progress.start(250);
        }
        const auto written = line.write(named, check);
        progress.stop();
        endProgress();
        line.waitingFor = nullptr;
        line.finishing = nullptr;
        const protocol::Report &report = line.report();
        if (!written) {
            if (report.writeFinished && !report.checking)
                printChanges(*announced, wanted);
            // A program driving the write must still learn that the board may have changed, and
            // what the check read back, if it read anything.
            if (report.sent != protocol::Sent::Nothing) {
                const bool readBack = report.outcome == protocol::Outcome::NotKept;
                const Values kept = readBack ? valuesFromReading(*report.reading) : Values();
                printResult(*announced, wanted, true, readBack ? &kept : nullptr);
            }
            return written;
        }
        if (!check)
            printChanges(*announced, wanted);
        printResult(*announced, wanted, true, &wanted);
        if (check)
            tell(QStringLiteral("Done: the board kept every value."));
        return Done{};
    }

    // One line, rewritten in place: the step under way and the seconds left, as the exchange says.
    void showProgress(const protocol::Progress &progress)
    {
        const QString step = stepName(progress.step);
        if (step.isEmpty())
            return;
        const qint64 left = (progress.leftMs + 999) / 1000;
        const QString line = QStringLiteral("Writing: %1, %2 s left").arg(step).arg(left);
        m_context.err->write((QLatin1Char('\r') + line.leftJustified(m_progressWidth)).toUtf8());
        m_progressWidth = std::max(m_progressWidth, int(line.size()));
    }

    void endProgress()
    {
        if (m_progressWidth == 0)
            return;
        m_context.err->write((QLatin1Char('\r') + QString(m_progressWidth, QLatin1Char(' ')) + QLatin1Char('\r')).toUtf8());
        m_progressWidth = 0;
    }

    // The write's step, in a person's words.
    static QString stepName(protocol::Step step)
    {
        switch (step) {
        case protocol::Step::WakeUp:
            return QStringLiteral("opened the line, the board announces itself");
        case protocol::Step::Settings:
            return QStringLiteral("woke the board, the settings come next");
        case protocol::Step::Acknowledgement:
            return QStringLiteral("sent the settings, waiting for the acknowledgement");
        case protocol::Step::Stored:
            return QStringLiteral("sent the beacon, letting the board store it");
        case protocol::Step::None:
        case protocol::Step::Verify: // said on a line of its own
            break;
        }
        return {};
    }

    // Each change as "key: old -> new"; a value the board announced out of range is a change too,
    // from what the board holds.
    QStringList changeLines(const Values &before, const Values &after) const
    {
        QStringList lines;
        for (const protocol::FieldId id : protocol::changedFields(m_reading, namedValues(after))) {
            const Field &field = fieldOf(id);
            QString held = shown(field, before[field.key]);
            for (const protocol::Limited &limited : m_reading.limited) {
                if (limited.field == id)
                    held = QString::number(limited.announced);
            }
            lines << QStringLiteral("%1: %2 -> %3").arg(field.key, held, shown(field, after[field.key]));
        }
        return lines;
    }

    void printChanges(const Values &before, const Values &after)
    {
        const QStringList lines = changeLines(before, after);
        if (lines.isEmpty())
            tell(QStringLiteral("No value changes."));
        // With --json the changes are part of the one object printed at the end.
        if (m_parser.isSet(m_json))
            return;
        for (const QString &line : lines)
            print(line);
    }

    // The whole outcome as one JSON object, for programs that drive a write (an Ansible module):
    // what the board held, what it holds now (or would, after a dry run), the change lines, and
    // whether the settings went (or would go) to the board. After a write that failed once the
    // settings were sent, after is what the check read back, or left out when nothing was read.
    void printResult(const Values &announced, const Values &wanted, bool written, const Values *after)
    {
        if (!m_parser.isSet(m_json))
            return;
        // The board holds what it announced, even where the read shows it limited to the range.
        Values before = announced;
        for (const protocol::Limited &limited : m_reading.limited)
            before.insert(QString::fromLatin1(protocol::field(limited.field).key), limited.announced);
        QJsonObject result{{QStringLiteral("before"), before},
                           {QStringLiteral("changes"), QJsonArray::fromStringList(changeLines(announced, wanted))},
                           {QStringLiteral("written"), written}};
        if (after)
            result.insert(QStringLiteral("after"), *after);
        output(QJsonDocument(result).toJson(QJsonDocument::Indented));
    }

    QCommandLineOption m_from{QStringLiteral("from"),
                              QStringLiteral("A profile file (JSON, as 'roipvoxctl read --json' prints), or - for "
                                             "standard input. Options given beside it win."),
                              QStringLiteral("FILE")};
    QCommandLineOption m_fromName{QStringLiteral("from-name"),
                                  QStringLiteral("What messages about the --from profile call it (default: the "
                                                 "file's name, or 'standard input' for -)."),
                                  QStringLiteral("NAME")};
    QCommandLineOption m_dryRun{QStringLiteral("dry-run"),
                                QStringLiteral("Read the board, print the texts that would be sent and what would "
                                               "change, and send nothing.")};
    QCommandLineOption m_force{QStringLiteral("force"),
                               QStringLiteral("Write even when every value is already what the board holds.")};
    QCommandLineOption m_noVerify{QStringLiteral("no-verify"),
                                  QStringLiteral("Do not read the board again after writing.")};
    QCommandLineOption m_json{QStringLiteral("json"),
                              QStringLiteral("Print the outcome as one JSON object: before, after, changes (the "
                                             "lines printed otherwise) and written (with --dry-run: would be).")};
    QList<QCommandLineOption> m_fieldOptions;
    int m_progressWidth = 0;
    Values m_given;
};

} // namespace

int runWrite(Context &context, const QStringList &arguments)
{
    return Write(context).run(arguments);
}

} // namespace cli
