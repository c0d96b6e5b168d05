#include "cli/boardline.h"
#include "cli/commands.h"

#include "platform/console.h"
#include "platform/devicepath.h"
#include "platform/serialport.h"
#include "protocol/board.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace cli {

namespace {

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
        m_parser.addOption(m_from);
        m_parser.addOptions(m_fieldOptions);
        m_parser.addOptions({m_dryRun, m_force, m_noVerify});
    }

    int validate() override
    {
        if (m_parser.isSet(m_from)) {
            const QString file = m_parser.value(m_from);
            QByteArray json;
            if (file == QLatin1String("-")) {
                json = m_context.in ? m_context.in->readAll() : QByteArray();
            } else {
                QFile profile(file);
                if (!profile.open(QIODevice::ReadOnly)) {
                    tell(QStringLiteral("--from: cannot read %1: %2").arg(file, profile.errorString()));
                    return kBadInput;
                }
                json = profile.readAll();
            }
            const auto parsed = parseProfile(json);
            if (const QString *problem = std::get_if<QString>(&parsed)) {
                tell(QStringLiteral("%1: %2").arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file,
                                                  *problem));
                return kBadInput;
            }
            m_given = std::get<Values>(parsed);
        }
        for (int i = 0; i < fields().size(); ++i) {
            if (!m_parser.isSet(m_fieldOptions[i]))
                continue;
            const Field &field = fields()[i];
            const auto parsed = parseOptionValue(field, m_parser.value(m_fieldOptions[i]));
            if (const QString *problem = std::get_if<QString>(&parsed)) {
                tell(QStringLiteral("--%1: %2").arg(field.option, *problem));
                return kBadInput;
            }
            m_given.insert(field.key, std::get<QJsonValue>(parsed));
        }
        return kDone;
    }

    int execute() override
    {
        const auto device = choosePort();
        if (!device)
            return m_exit;
        const QString path = platform::devicePath(*device);
        // From here on Ctrl-C, SIGTERM and SIGHUP (a dropped SSH session) end the write cleanly.
        platform::StopRequests stops;
        m_stops = &stops;

        tell(QStringLiteral("Reading the board on %1...").arg(path));
        const auto announced = readBoard(*device, protocol::kReadWaitMs);
        if (!announced)
            return m_exit;
        Values wanted = *announced;
        for (auto it = m_given.begin(); it != m_given.end(); ++it)
            wanted.insert(it.key(), it.value());
        for (const Field &field : fields()) {
            if (wanted.value(field.key).isNull()) {
                tell(QStringLiteral("%1: the board's value is unknown here. Give it with --%2 %3 (%4), or in the "
                                    "profile; nothing was written.")
                         .arg(field.key, field.option, field.valueName, field.allowed));
                return kBadInput;
            }
        }

        const bool unchanged = changedFields(*announced, wanted).isEmpty();
        if (unchanged && !m_parser.isSet(m_force) && !m_parser.isSet(m_dryRun)) {
            tell(QStringLiteral("No value changes; nothing was written."));
            return kDone;
        }

        const std::string settingsText = protocol::encodeSettings(settingsFrom(wanted));
        const std::string beaconText = protocol::encodeBeacon(beaconFrom(wanted));
        if (m_parser.isSet(m_dryRun)) {
            print(QStringLiteral("settings text: %1").arg(quoted(settingsText)));
            print(QStringLiteral("beacon text: %1").arg(quoted(beaconText)));
            printChanges(*announced, wanted);
            tell(QStringLiteral("Dry run: nothing was sent."));
            return kDone;
        }

        if (!pause())
            return m_exit;
        tell(QStringLiteral("Writing (about %1 s)...").arg(protocol::writeDurationMs() / 1000));
        BoardLine line(*device, &stops);
        line.finishing = [this] {
            endProgress();
            tell(QStringLiteral("Finishing the write first (at most %1 s), so that the board is not left with new "
                                "settings and its old beacon. Ctrl-C again ends it at once.")
                     .arg((protocol::kAcknowledgementWaitMs + protocol::kBeaconStoreMs) / 1000));
        };
        BoardLine::WriteOutcome outcome;
        QTimer progress;
        QElapsedTimer elapsed;
        if (m_context.errIsTerminal) {
            QObject::connect(&progress, &QTimer::timeout, [&] { showProgress(elapsed.elapsed()); });
            elapsed.start();
            progress.start(250);
            showProgress(0);
        }
        try {
            outcome = line.write(QByteArray::fromStdString(settingsText), QByteArray::fromStdString(beaconText));
        } catch (const platform::SerialError &error) {
            endProgress();
            return portFailed(*device, error);
        }
        endProgress();
        if (outcome == BoardLine::WriteOutcome::StoppedBeforeSettings) {
            tell(QStringLiteral("Stopped before the settings were sent: nothing was written, and %1 was let go.")
                     .arg(path));
            return stoppedBy(line.stopSignal());
        }
        if (outcome == BoardLine::WriteOutcome::StoppedMidway) {
            tell(QStringLiteral("Stopped at once after the settings text, before the beacon: the board may hold the "
                                "new settings with its old beacon. Read it to see: roipvoxctl read -p %1")
                     .arg(path));
            return stoppedBy(line.stopSignal());
        }
        if (outcome == BoardLine::WriteOutcome::LineLost) {
            tell(QStringLiteral("%1 went away during the write. Check the cable, then read the board to see what it "
                                "kept.")
                     .arg(path));
            return kBoardFailed;
        }
        if (outcome == BoardLine::WriteOutcome::NotAcknowledged) {
            tell(QStringLiteral("The board on %1 answered the read and took the settings text (it may have applied "
                                "it), but did not acknowledge it, so the beacon was not sent. Read it again to see "
                                "what it holds: roipvoxctl read -p %1")
                     .arg(path));
            return line.stopSignal() ? stoppedBy(line.stopSignal()) : kBoardFailed;
        }
        printChanges(*announced, wanted);
        if (line.stopSignal()) {
            tell(QStringLiteral("The write finished; stopped before reading the board back to check it."));
            return stoppedBy(line.stopSignal());
        }
        if (m_parser.isSet(m_noVerify))
            return kDone;

        if (!pause())
            return m_exit;
        tell(QStringLiteral("Checking..."));
        const auto kept = readBoard(*device, protocol::kReadWaitMs);
        if (!kept) {
            tell(QStringLiteral("The board took the settings, but could not be read back to check them."));
            return m_exit;
        }
        const QList<Field> lost = differingFields(wanted, *kept);
        if (!lost.isEmpty()) {
            QStringList names;
            for (const Field &field : lost) {
                names << QStringLiteral("%1 (wrote %2, reads %3)")
                             .arg(field.key, shown(wanted.value(field.key)), shown(kept->value(field.key)));
            }
            tell(QStringLiteral("The board did not keep: %1.").arg(names.join(QStringLiteral(", "))));
            return kBoardFailed;
        }
        tell(QStringLiteral("Done: the board kept every value."));
        return kDone;
    }

    // One line, rewritten in place: the step under way and the seconds left.
    void showProgress(qint64 elapsedMs)
    {
        int due = 0;
        QString step;
        for (const protocol::TimedStep &timed : protocol::kWriteSteps) {
            due += timed.afterMs;
            if (elapsedMs < due) {
                step = stepName(timed.step);
                break;
            }
        }
        if (step.isEmpty())
            step = QStringLiteral("closing the line");
        const qint64 left = std::max<qint64>(0, (protocol::writeDurationMs() - elapsedMs + 999) / 1000);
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

    // What the line is waiting for before each step.
    static QString stepName(protocol::WriteStep step)
    {
        switch (step) {
        case protocol::WriteStep::WakeUp:
            return QStringLiteral("opened the line, the board announces itself");
        case protocol::WriteStep::Settings:
            return QStringLiteral("woke the board, the settings come next");
        case protocol::WriteStep::Acknowledgement:
            return QStringLiteral("sent the settings, waiting for the acknowledgement");
        case protocol::WriteStep::Stored:
            return QStringLiteral("sent the beacon, letting the board store it");
        }
        return {};
    }

    // A value the board announced out of range changes too: the board holds the announced one.
    QString announcedOutOfRange(const Field &field) const
    {
        for (const protocol::Limited &limited : m_limited) {
            if (&protocol::field(limited.field) == field.rule)
                return QString::number(limited.announced);
        }
        return {};
    }

    QList<Field> changedFields(const Values &before, const Values &after) const
    {
        QList<Field> changed;
        for (const Field &field : fields()) {
            if (before.value(field.key) != after.value(field.key) || !announcedOutOfRange(field).isEmpty())
                changed << field;
        }
        return changed;
    }

    void printChanges(const Values &before, const Values &after)
    {
        const QList<Field> changed = changedFields(before, after);
        if (changed.isEmpty())
            tell(QStringLiteral("No value changes."));
        for (const Field &field : changed) {
            const QString announced = announcedOutOfRange(field);
            print(QStringLiteral("%1: %2 -> %3")
                      .arg(field.key, announced.isEmpty() ? shown(before[field.key]) : announced, shown(after[field.key])));
        }
    }

    QCommandLineOption m_from{QStringLiteral("from"),
                              QStringLiteral("A profile file (JSON, as 'roipvoxctl read --json' prints), or - for "
                                             "standard input. Options given beside it win."),
                              QStringLiteral("FILE")};
    QCommandLineOption m_dryRun{QStringLiteral("dry-run"),
                                QStringLiteral("Read the board, print the texts that would be sent and what would "
                                               "change, and send nothing.")};
    QCommandLineOption m_force{QStringLiteral("force"),
                               QStringLiteral("Write even when every value is already what the board holds.")};
    QCommandLineOption m_noVerify{QStringLiteral("no-verify"),
                                  QStringLiteral("Do not read the board again after writing.")};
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
