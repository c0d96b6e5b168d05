#include "protocol/exchange.h"

#include "unescaped.h"

#include <QtTest>

#include <string>

// Transcripts of whole exchanges on a virtual clock: the board's bytes and the line's events at
// their times, each checked against what the exchange asks of its front end. The same file runs
// through the page's build of the rules, which must answer alike.
class tst_Exchange : public QObject
{
    Q_OBJECT

private slots:
    void transcript_data();
    void transcript();
    void refusesWhatTheBoardCannotTake();
    void beaconMayChangeUntilTheAcknowledgement();
    void keepsABoundedPartOfWhatComes();
    void progressFollowsTheTimeline();
    void aPlanNamesEveryValueNobodyKnows();
};

namespace {

QString escaped(const std::string &bytes)
{
    QString text;
    for (const char c : bytes) {
        // Converted before the comparison because char may be signed: 0xC2 would then be negative
        // and print as something other than \xc2. The backslash is escaped as well, so that a real
        // one cannot be taken for the start of an escape.
        const auto byte = static_cast<unsigned char>(c);
        text += byte >= 0x20 && byte < 0x7F && c != '\\' ? QString(QLatin1Char(c))
                                                        : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString keyList(const std::vector<protocol::FieldId> &ids)
{
    QStringList keys;
    for (const protocol::FieldId id : ids)
        keys << QString::fromLatin1(protocol::field(id).key);
    return keys.join(QLatin1Char(','));
}

// Reads values from the board's own notation, such as 0912003000010CW=1PY2ABC2, by putting the
// separator in front and decoding the whole as an announcement. Text that does not decode is a
// mistake in the test's data, hence the qFatal.
protocol::NamedValues valuesOf(const std::string &piece)
{
    const auto announcement = protocol::decodeAnnouncement(std::string(protocol::kSeparator) + piece);
    if (!announcement)
        qFatal("a transcript's values do not decode");
    return protocol::readAnnouncement(*announcement).values;
}

// What the exchange asked for after one event: its actions, then what it waits for, or how it ended.
QString after(protocol::Exchange &exchange)
{
    QStringList said;
    while (const auto action = exchange.nextAction()) {
        switch (action->kind) {
        case protocol::Action::Kind::Open:
            said << QStringLiteral("open");
            break;
        case protocol::Action::Kind::DiscardInput:
            said << QStringLiteral("discard");
            break;
        case protocol::Action::Kind::Write:
            said << QStringLiteral("write\"%1\"").arg(escaped(action->bytes));
            break;
        case protocol::Action::Kind::Close:
            said << QStringLiteral("close");
            break;
        }
    }
    if (exchange.running()) {
        said << QStringLiteral("[%1@%2]").arg(QLatin1String(protocol::nameOf(exchange.waiting()))).arg(*exchange.deadline());
    } else {
        const protocol::Report &report = exchange.report();
        QString ended = QStringLiteral("=> %1 sent=%2")
                            .arg(QLatin1String(protocol::nameOf(report.outcome)), QLatin1String(protocol::nameOf(report.sent)));
        if (report.checking)
            ended += QStringLiteral(" checking");
        if (report.writeFinished)
            ended += QStringLiteral(" finished");
        if (report.outcome == protocol::Outcome::Stopped)
            ended += QStringLiteral(" while=") + QLatin1String(protocol::nameOf(report.endedWhile));
        if (!report.unknown.empty())
            ended += QStringLiteral(" unknown=") + keyList(report.unknown);
        if (!report.notKept.empty())
            ended += QStringLiteral(" notKept=") + keyList(report.notKept);
        said << ended;
    }
    return said.join(QLatin1Char(' '));
}

QString run(const QByteArray &events)
{
    protocol::Exchange exchange;
    QStringList log;
    for (const QByteArray &event : events.split(' ')) {
        const qsizetype at = event.indexOf('@');
        const QByteArray verb = at < 0 ? event : event.left(at);
        const QByteArray rest = at < 0 ? QByteArray() : event.mid(at + 1);
        const qsizetype equals = rest.indexOf('=');
        const QByteArray timeText = equals < 0 ? rest : rest.left(equals);
        const std::string data = equals < 0 ? std::string() : unescaped(rest.mid(equals + 1));
        const qsizetype slash = timeText.indexOf('/');
        const protocol::Millis now = verb == "tick" && timeText.isEmpty() ? exchange.deadline().value_or(0)
                                                                          : (slash < 0 ? timeText : timeText.left(slash)).toLongLong();
        if (verb == "read" || verb == "read+hold")
            exchange.startRead(now, slash < 0 ? protocol::kReadWaitMs : timeText.mid(slash + 1).toInt(),
                               verb == "read+hold");
        else if (verb == "release")
            exchange.release(now);
        else if (verb == "closed")
            exchange.closed(now);
        else if (verb == "write" || verb == "write+check")
            exchange.startWrite(now, valuesOf(data), verb == "write+check");
        else if (verb == "opened")
            exchange.opened(now);
        else if (verb == "openfailed")
            exchange.openFailed(now);
        else if (verb == "ok" || verb == "short")
            exchange.written(now, verb == "ok");
        else if (verb == "rx")
            exchange.received(now, data);
        else if (verb == "lost")
            exchange.lineLost(now);
        else if (verb == "stop" || verb == "stopnow")
            exchange.stop(now, verb == "stop" ? protocol::Stop::Asked : protocol::Stop::Now);
        else if (verb == "tick")
            exchange.timeReached(now);
        else
            qFatal("a transcript names an event nobody knows");
        log << after(exchange);
    }
    return log.join(QStringLiteral(" | "));
}

} // namespace

void tst_Exchange::transcript_data()
{
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QString>("expected");
    // TRANSCRIPTS must be defined by the build as a string literal with the path of the
    // transcripts.
    QFile file(QStringLiteral(TRANSCRIPTS));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the transcripts are missing");
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Columns stand apart by tabs, so a tab inside the data has to be written as \x09.
        const QList<QByteArray> columns = line.split('\t');
        if (columns.size() != 3)
            qFatal("a transcript line is not name, events and expected");
        QTest::newRow(columns[0].constData()) << columns[1] << QString::fromUtf8(columns[2]);
    }
}

void tst_Exchange::transcript()
{
    QFETCH(QByteArray, events);
    QFETCH(QString, expected);
    const QString actual = run(events);
    // QCOMPARE cuts long texts: the whole of a differing log is what shows the fault.
    if (actual != expected)
        qWarning().noquote() << "\n   got:" << actual << "\nwanted:" << expected;
    QCOMPARE(actual, expected);
}

// A write with a value out of range must end as it starts: it is not running and asks for no
// action, so the front end is not even told to open the port.
void tst_Exchange::refusesWhatTheBoardCannotTake()
{
    protocol::NamedValues wanted = valuesOf("0912003000010CW=1PY2ABC2");
    protocol::valueOf(wanted, protocol::FieldId::Sensitivity) = protocol::numberValue(30);
    protocol::Exchange exchange;
    exchange.startWrite(0, wanted, true);
    QVERIFY(!exchange.running());
    QVERIFY(!exchange.nextAction());
    QCOMPARE(exchange.report().outcome, protocol::Outcome::Refused);
    QCOMPARE(QString::fromStdString(exchange.report().problem), QStringLiteral("sensitivity: 30 is out of range (5 to 25)"));
}

// The window sends its beacon controls as they are when the acknowledgement comes, and the check
// compares with what was sent.
void tst_Exchange::beaconMayChangeUntilTheAcknowledgement()
{
    protocol::Exchange exchange;
    exchange.startWrite(0, valuesOf("0912003000010CW=1PY2ABC2"), true);
    exchange.opened(0);
    exchange.timeReached(2000);
    exchange.written(2000, true);
    QVERIFY(!exchange.setBeacon(valuesOf("0912003000010CW=1PY2ABC7"))); // an interval past the list
    QVERIFY(exchange.setBeacon(valuesOf("0912003000010CW=0   AB13")));
    exchange.timeReached(3000);
    exchange.written(3000, true);
    exchange.received(3500, "CONFOK");
    // Drops the actions asked for up to here, so that the next one taken is the beacon's write.
    while (exchange.nextAction()) {
    }
    exchange.timeReached(5000);
    std::optional<protocol::Action> beacon = exchange.nextAction();
    QVERIFY(beacon);
    // A 0 for the flag, AB1 set to the right in six places, and 3 for the interval.
    QCOMPARE(QByteArray::fromStdString(beacon->bytes), QByteArray("0   AB13"));
    exchange.written(5000, true);
    QVERIFY(!exchange.setBeacon(valuesOf("0912003000010CW=1PY2ABC2"))); // it has gone
    exchange.timeReached(6000);
    exchange.timeReached(6300);
    exchange.opened(6300);
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // here the 0912 of the settings.
    exchange.received(6400, "\xC2\xA7" "0912003000010CW=0   AB13");
    QCOMPARE(exchange.report().outcome, protocol::Outcome::Written);
}

// A peer is not held to 9600 baud: what it sends beyond what a read needs is counted, not kept.
void tst_Exchange::keepsABoundedPartOfWhatComes()
{
    protocol::Exchange exchange;
    exchange.startRead(0);
    exchange.opened(0);
    // Holds no separator, so none of it can be an announcement. The 64 pieces of 1048576 bytes
    // make 67108864, and the report must count them all.
    const std::string junk(1024 * 1024, 'x');
    for (int i = 0; i < 64; ++i)
        exchange.received(1, junk);
    exchange.timeReached(2500);
    QCOMPARE(exchange.report().outcome, protocol::Outcome::NoAnswer);
    QCOMPARE(exchange.report().receivedBytes, std::size_t(64) * junk.size());
}

// What a person is shown while a write runs: its step, and at most how long is left, by the same
// timeline the exchange runs on, late steps included.
void tst_Exchange::progressFollowsTheTimeline()
{
    protocol::Exchange exchange;
    QStringList seen;
    const auto look = [&](protocol::Millis now) {
        const protocol::Progress progress = exchange.progress(now);
        seen << QStringLiteral("%1 %2/%3 %4").arg(QLatin1String(protocol::nameOf(progress.step))).arg(progress.done)
                    .arg(progress.of).arg(progress.leftMs);
    };
    exchange.startWrite(0, valuesOf("0912003000010CW=1PY2ABC2"), true);
    look(0); // the line opening: all of it is to come
    exchange.opened(100);
    look(1100);
    exchange.timeReached(2100);
    look(2100); // the line takes the wake-up
    exchange.written(2600, true); // late: the rest is late with it
    look(2600);
    exchange.timeReached(3600);
    exchange.written(3600, true);
    exchange.received(3700, "CONFOK");
    look(4600);
    exchange.timeReached(5600);
    exchange.written(5600, true);
    look(6100);
    exchange.timeReached(6600);
    look(6600); // the pause before the check
    exchange.timeReached(6900);
    look(6900);
    exchange.opened(7000);
    look(8000);
    exchange.received(8100, "\xC2\xA7" "0912003000010CW=1PY2ABC2");
    look(8100); // over
    QCOMPARE(seen, (QStringList{"wakeUp 0/5 8800", "wakeUp 0/5 7800", "wakeUp 0/5 6800", "settings 1/5 6800",
                                "acknowledgement 2/5 4800", "stored 3/5 3300", "verify 4/5 2800",
                                "verify 4/5 2500", "verify 4/5 1500", "none 0/0 0"}));
    // Told to stop once the settings went, it finishes without its check: that is not left.
    protocol::Exchange stopped;
    stopped.startWrite(0, valuesOf("0912003000010CW=1PY2ABC2"), true);
    stopped.opened(0);
    stopped.timeReached(2000);
    stopped.written(2000, true);
    stopped.timeReached(3000);
    stopped.written(3000, true);
    QCOMPARE(stopped.progress(3500).leftMs, 1500 + 1000 + 2800);
    stopped.stop(3500, protocol::Stop::Asked);
    QCOMPARE(stopped.progress(3500).leftMs, 1500 + 1000);
    QCOMPARE(protocol::writeDurationMs(false), 6000);
    QCOMPARE(protocol::writeDurationMs(true), 8800);
}

// A dry run and a refusal name every value nobody knows at once, not one a run.
void tst_Exchange::aPlanNamesEveryValueNobodyKnows()
{
    const protocol::WritePlan refused = protocol::planWrite(valuesOf("091200300X0X0CW=7PY2ABC2"));
    QVERIFY(!refused.writable());
    QCOMPARE(keyList(refused.unknown), QStringLiteral("roger_beep,wave,beacon"));
    QVERIFY(refused.settingsText.empty());
    const protocol::WritePlan plan = protocol::planWrite(valuesOf("0912003000010CW=1PY2ABC2"));
    QVERIFY(plan.writable());
    QCOMPARE(QByteArray::fromStdString(plan.settingsText), QByteArray("0912003000010"));
    QCOMPARE(QByteArray::fromStdString(plan.beaconText), QByteArray("1PY2ABC2"));
}

QTEST_APPLESS_MAIN(tst_Exchange)
#include "tst_exchange.moc"
