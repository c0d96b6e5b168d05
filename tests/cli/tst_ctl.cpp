// roipvoxctl's commands run in this process against a simulated board, with the port list
// given by the test: the machine's own ports are never listed (listing may open them).
#include "cli/boardline.h"
#include "cli/roipvoxctl.h"
#include "protocol/fields.h"

#include "boardsimulator.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The section sign in UTF-8, two bytes, which stands right before the thirteen settings digits. It
// is joined with + because, written in one literal with the digits, \xA7 followed by 05 would be
// read as a single long hex escape. Its length counts in the tests: "boot " plus the separator
// makes the 7 bytes that readWithoutAnswer expects to be reported.
const QByteArray kSeparator = "\xC2\xA7";

// A USB adapter unless named like a built-in UART.
platform::PortInfo portNamed(const QString &name, const QString &path)
{
    platform::PortInfo port;
    port.name = name;
    port.path = path;
    // The ids are what marks a port as a USB adapter, so the simulated board's "pts" gets them,
    // while ttyS0, ttyAMA0 and rfcomm0 go without. As ttyS0 and rfcomm0 then differ in name alone,
    // choosingThePort also shows that the name decides between a built-in UART and a Bluetooth
    // port.
    if (!name.startsWith(u"ttyS"_s) && !name.startsWith(u"ttyAMA"_s) && !name.startsWith(u"rfcomm"_s)) {
        // The same pair that FakeSystem writes to its idVendor and idProduct files, so a listed
        // port and the made-up system describe one adapter.
        port.vendorId = 0x1a86;
        port.productId = 0x7523;
    }
    return port;
}

// What one command left behind. Standard output stays raw bytes, so tabs, escape bytes and line
// ends are compared exactly; standard error is decoded from UTF-8, because the expected messages
// are QStrings and some quote letters outside ASCII.
struct Result
{
    // The codes expected in these tests: 0 for done, 1 when the board or a doctor check fails, 2
    // when the command line or a profile has to be changed, 3 when the port cannot be found or
    // used. The initial -1 is none of them, so a Result that was not filled in cannot pass for a
    // command's outcome.
    int exit = -1;
    QByteArray out;
    QString err;
    // Covers cli::run alone, since the clock starts after the buffers and the context are ready.
    // readEndsWhenTheAnnouncementIsComplete takes its two time limits from it.
    qint64 elapsedMs = 0;
};

// One board on a pseudo-terminal, and roipvoxctl as a user runs it, its port list given here.
struct Ctl
{
    // Must stay declared before ports: members are initialised in the order of their declaration,
    // and the initialiser of ports asks the board for its path.
    BoardSimulator board;
    // One USB adapter by default, which is the board itself. Tests of the port choice clear the
    // list and fill it with their own names.
    QList<platform::PortInfo> ports{portNamed(u"pts"_s, board.portPath())};
    // Stands for the port named in the environment. It goes in through the context, so a test sets
    // it without touching the environment of the process it runs in. Empty means that none is
    // named.
    QString environmentPort;
    // Where the commands look for the system's files when they search for the cause of a failure.
    // portTakenByBrltty points it at a FakeSystem, because read is given no --root there; the
    // doctor tests pass that option instead.
    QString systemRoot = u"/"_s;
    // The terminal's width. helpFitsTheTerminal takes the output at 0 as its reference for the
    // words, and tests that compare long doctor lines set 300 so that these are not wrapped.
    int columns = 0;
    // Counts the calls of listPorts over all runs of this Ctl. Help and completion must leave it
    // at 0, as listing may open ports.
    int listings = 0;

    // Runs one command to its end inside this process, with memory buffers for its three streams.
    // The context is built anew from the members for each run, so a test may change ports, columns
    // or systemRoot between two runs, while the board keeps what earlier runs wrote to it. input
    // is what a command reads for "--from -".
    Result run(const QStringList &arguments, const QByteArray &input = {})
    {
        QBuffer out;
        QBuffer err;
        QBuffer in;
        in.setData(input);
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        in.open(QIODevice::ReadOnly);
        cli::Context context;
        context.out = &out;
        context.err = &err;
        context.in = &in;
        context.environmentPort = environmentPort;
        context.columns = columns;
        context.systemRoot = systemRoot;
        // Reads the member ports when the command asks, not when the context is built, and counts
        // the call. Capturing this is fine because the context lives no longer than run itself.
        context.listPorts = [this] {
            ++listings;
            return ports;
        };
        QElapsedTimer clock;
        clock.start();
        Result result;
        // The program's name comes first, as in argv, so the command is the second element.
        result.exit = cli::run(context, QStringList{u"roipvoxctl"_s} + arguments);
        result.elapsedMs = clock.elapsed();
        result.out = out.data();
        result.err = QString::fromUtf8(err.data());
        return result;
    }

    // The command with the board's port named.
    QStringList onBoard(const QStringList &arguments)
    {
        // Puts the port right behind the command: {"read", "--json"} becomes {"read", "-p", path,
        // "--json"}. The list must not be empty, as constFirst needs an element. Options of the
        // test come after this -p, which lets the "empty port" row add a second, empty one.
        return QStringList{arguments.constFirst(), u"-p"_s, board.portPath()} + arguments.mid(1);
    }
    // A default time_point means that the board has seen no open yet. The answer stays true after
    // the command has closed the port again, so it can be asked once run has returned.
    bool everOpened() const { return board.openedAt() != BoardSimulator::Clock::time_point{}; }
};

// The descriptor this process holds on the line, or -1.
int descriptorOn(const QString &path)
{
    // The entries here are links named by descriptor number, many of them to devices, sockets and
    // pipes, which QDir lists only with QDir::System. The link's target is compared as text, so
    // path has to be the name the kernel shows for the device, not another link to it.
    for (const QFileInfo &entry : QDir(u"/proc/self/fd"_s).entryInfoList(QDir::System)) {
        if (entry.symLinkTarget() == path)
            return entry.fileName().toInt();
    }
    // No match yet, which is normal while the port is still closed: the timer in
    // writeThatCannotFinish asks again until a descriptor turns up.
    return -1;
}

// Whether the process (its /proc folder) holds path open.
bool descriptorOf(const QString &process, const QString &path)
{
    // A folder that is gone or cannot be read lists nothing, so the answer is then false rather
    // than an error. The caller polls this until the other program has the port open.
    for (const QFileInfo &entry : QDir(process + u"/fd"_s).entryInfoList(QDir::System)) {
        if (entry.symLinkTarget() == path)
            return true;
    }
    return false;
}

// Text that is not JSON, or is not an object, turns into an empty object without a complaint.
// Comparing with a filled object still fails then, but a test that has to tell broken output from
// an empty object must parse it itself, as writeOutcomeAsJson does. Comparing objects also makes
// the order of keys and the layout irrelevant.
QJsonObject jsonObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Writes the profile into the caller's file object and gives back its name. The caller must keep
// that object until the command has run, since a QTemporaryFile removes its file when it is
// destroyed.
QString profileFile(QTemporaryFile &file, const QByteArray &json)
{
    // Ends the whole program, because QVERIFY cannot be used here: it leaves the function with a
    // plain return, which does not compile where a value is returned.
    if (!file.open())
        qFatal("no temporary file");
    file.write(json);
    // Closing writes out what is still buffered; without it the command could open the file by
    // name and find it short or empty. The name stays valid after the close.
    file.close();
    return file.fileName();
}

} // namespace

// Qt Test runs a slot once for every row its _data twin adds, fetching the columns by name. The
// class holds no data: the tests build their own board, on a pseudo-terminal of its own, so a row
// can be run alone or in another order and find the same starting values.
class tst_Ctl : public QObject
{
    Q_OBJECT

private slots:
    void readPrintsWhatTheWindowWouldShow_data();
    void readPrintsWhatTheWindowWouldShow();
    void readPlainText();
    void readEndsWhenTheAnnouncementIsComplete();
    void readWithoutAnswer_data();
    void readWithoutAnswer();
    void writeSendsOnTheWindowsTimeline_data();
    void writeSendsOnTheWindowsTimeline();
    void writeOnlyWhatChanged_data();
    void writeOnlyWhatChanged();
    void writeFailures_data();
    void writeFailures();
    void writeThatCannotFinish();
    void writeVerifies();
    void dryRunSendsNothing();
    void writeOutcomeAsJson_data();
    void writeOutcomeAsJson();
    void badInputNeverOpensThePort_data();
    void badInputNeverOpensThePort();
    void unknownValueMustBeGiven_data();
    void unknownValueMustBeGiven();
    void choosingThePort_data();
    void choosingThePort();
    void portWithASlashIsAPath();
    void quietSaysOnlyWhatWentWrong();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void portOpenElsewhereIsRefused_data();
    void portOpenElsewhereIsRefused();
    void portTakenByBrltty();
    void doctorReadsTheSystemsFiles_data();
    void doctorReadsTheSystemsFiles();
    void doctorTellsWhatTheBoardSaid_data();
    void doctorTellsWhatTheBoardSaid();
    void notASerialPort_data();
    void notASerialPort();
    void doctorOnAMissingPort_data();
    void doctorOnAMissingPort();
    void doctorWithNoPortAtAll_data();
    void doctorWithNoPortAtAll();
    void doctorOnANetworkPort();
    void portsListsWhatTheSystemKnows();
    void helpAndVersion();
    void helpFitsTheTerminal_data();
    void helpFitsTheTerminal();
    void completionAsksQuietly_data();
    void completionAsksQuietly();
};

// The announcements are spelled out byte by byte. After the separator come thirteen characters
// without gaps: 0512003000010 is sensitivity 05, release 1200, anti-loop 300, beep 0, tone 0, wave
// 1, debug 0. The tone is an index counted from 0, so 0 reads as tone 1 and 9 as tone 10; wave 1
// is full and 0 is half. After "CW=" come the beacon flag, six places for the callsign and one
// digit for the interval.
void tst_Ctl::readPrintsWhatTheWindowWouldShow_data()
{
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("limited"); // said on standard error

    // The text ahead of the separator is skipped. In "CW=0      0" the beacon is off, six blanks
    // give an empty callsign, and interval index 0 is the first choice, 10 minutes.
    QTest::newRow("initial values") << "ROIP VOX\r\n" + kSeparator + "0512003000010\r\nCW=0      0\r\n"
                                    << R"({"format": 1, "sensitivity": 5, "release_ms": 1200, "anti_loop_ms": 300,
                                          "roger_beep": false, "roger_tone": 1, "wave": "full", "debug": false,
                                          "beacon": false, "callsign": "", "beacon_interval_min": 10})"_ba
                                    << QString();
    // Numbers beyond the controls are limited as the sliders limit them; a callsign is shown
    // upper case; an interval index beyond the list has no name: unknown.
    QTest::newRow("limited, upper case, unknown interval")
        << kSeparator + "3099996001900CW=1 ab1cd7"
        << R"({"format": 1, "sensitivity": 25, "release_ms": 2000, "anti_loop_ms": 500, "roger_beep": true,
              "roger_tone": 10, "wave": "half", "debug": false, "beacon": true, "callsign": "AB1CD",
              "beacon_interval_min": null})"_ba
        << u"sensitivity: the board announced 30, outside 5 to 25; shown as 25.\n"
           "release_ms: the board announced 9999, outside 100 to 2000; shown as 2000.\n"
           "anti_loop_ms: the board announced 600, outside 0 to 500; shown as 500.\n"_s;
    // With no "CW=" part the read still succeeds, and the three beacon values are null. Null
    // differs from false and from the empty callsign, which a board does announce in the first
    // row. The digits split into 10, 1000, 100, 0, 0, 1 and 1, so debug is on.
    QTest::newRow("no beacon announced") << kSeparator + "1010001000011\r\n"
                                         << R"({"format": 1, "sensitivity": 10, "release_ms": 1000,
                                               "anti_loop_ms": 100, "roger_beep": false, "roger_tone": 1,
                                               "wave": "full", "debug": true, "beacon": null, "callsign": null,
                                               "beacon_interval_min": null})"_ba
                                         << QString();
    // The callsign has six bytes, not six letters: \xC3\xA9 takes two of them and PY2X the other
    // four. The two are dropped from the value but still count as places, so the digit after them,
    // 4, is read as the interval, the fifth choice, 80 minutes.
    QTest::newRow("callsign with bytes outside ASCII") << kSeparator + "0512003000010CW=1\xC3\xA9PY2X4"
                                                       << R"({"format": 1, "sensitivity": 5, "release_ms": 1200,
                                                             "anti_loop_ms": 300, "roger_beep": false,
                                                             "roger_tone": 1, "wave": "full", "debug": false,
                                                             "beacon": true, "callsign": "PY2X",
                                                             "beacon_interval_min": 80})"_ba
                                                       << QString();
    // A flag byte that is neither 0 nor 1 says nothing of the flag, not "off".
    QTest::newRow("flags neither 0 nor 1") << kSeparator + "051200300X0X0CW=0      0"
                                           << R"({"format": 1, "sensitivity": 5, "release_ms": 1200,
                                                 "anti_loop_ms": 300, "roger_beep": null, "roger_tone": 1,
                                                 "wave": null, "debug": false, "beacon": false, "callsign": "",
                                                 "beacon_interval_min": 10})"_ba
                                           << QString();
}

// One command for all the rows, compared as a JSON object. Standard error is compared whole and
// not searched for a part, so a value that was limited without being told, or told without being
// limited, fails the row.
void tst_Ctl::readPrintsWhatTheWindowWouldShow()
{
    QFETCH(QByteArray, announcement);
    QFETCH(QByteArray, expected);
    QFETCH(QString, limited);

    Ctl ctl;
    ctl.board.setAnnouncement(announcement);
    // The shorter timeout is for the row with no beacon part: nothing marks the end of that
    // announcement, so the read lasts until the time is up. The other rows end as soon as the
    // beacon has come.
    const Result result = ctl.run(ctl.onBoard({u"read"_s, u"--json"_s, u"--timeout"_s, u"800"_s}));
    QCOMPARE(result.exit, 0);
    QCOMPARE(jsonObject(result.out), jsonObject(expected));
    QCOMPARE(result.err, u"Read %1.\n"_s.arg(ctl.board.portPath()) + limited);
    QCOMPARE(ctl.board.received(), QByteArray()); // a read only listens
    // Polled, since the board learns of the close only some moments after the command has
    // returned.
    QTRY_VERIFY(!ctl.board.isOpenByProgram());
}

// The plain form is compared byte for byte: a name and its value, the value starting at the 22nd
// character, flags as on and off, the callsign in quotes. The row "plain read output" of
// badInputNeverOpensThePort feeds text of this shape back as a profile, so a new layout concerns
// both.
void tst_Ctl::readPlainText()
{
    Ctl ctl;
    // Splits into 25, 2000, 500, 1, 9, 1 and 1: the three sliders at their upper ends, and tone
    // index 9 shown as 10.
    ctl.board.setStoredSettings("2520005001911");
    // A callsign that fills all six places, with no blank to strip, followed by interval index 4,
    // the last choice.
    ctl.board.setStoredBeacon("1PY2XYZ4");
    const Result result = ctl.run(ctl.onBoard({u"read"_s}));
    QCOMPARE(result.exit, 0);
    QCOMPARE(result.out, "sensitivity          25\n"
                         "release_ms           2000\n"
                         "anti_loop_ms         500\n"
                         "roger_beep           on\n"
                         "roger_tone           10\n"
                         "wave                 full\n"
                         "debug                on\n"
                         "beacon               on\n"
                         "callsign             \"PY2XYZ\"\n"
                         "beacon_interval_min  80\n"_ba);
}

void tst_Ctl::readEndsWhenTheAnnouncementIsComplete()
{
    Ctl ctl;
    // Far enough from 0 to show that the read waits for a late announcement, and far enough below
    // the 1500 ms limit to leave room for a slow machine.
    ctl.board.setAnnouncementDelayMs(200);
    Result result = ctl.run(ctl.onBoard({u"read"_s}));
    QCOMPARE(result.exit, 0);
    // The window waits 2.5 s; a complete announcement at 0.2 s ends the read at once.
    QVERIFY2(result.elapsedMs < 1500, qPrintable(u"%1 ms"_s.arg(result.elapsedMs)));

    // Without a beacon piece nothing says the announcement is over: the read waits it out.
    ctl.board.setAnnouncement(kSeparator + "0512003000010\r\nCW=1 AB1"); // the beacon cut short
    // "CW=1 AB1" has the flag and four of the six callsign places, and no interval digit, so the
    // beacon is incomplete. The settings before it are whole, and that is enough for exit 0 once
    // the 1200 ms have passed.
    result = ctl.run(ctl.onBoard({u"read"_s, u"--timeout"_s, u"1200"_s}));
    QCOMPARE(result.exit, 0);
    // The bound lies 10 ms under the timeout, so a wait that this clock sees end a little early
    // still passes, while a read cut off when the last byte arrived would be far too short.
    QVERIFY2(result.elapsedMs >= 1190, qPrintable(u"%1 ms"_s.arg(result.elapsedMs)));
}

// Ways to have no usable settings. The hint tells silence from bytes that make no announcement,
// because the two call for different remedies.
void tst_Ctl::readWithoutAnswer_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QString>("hint");

    QTest::newRow("silent board") << true << QByteArray() << u"Nothing came"_s;
    // Thirteen settings characters and the eleven of "CW=1 AB1CD2" make the 24 bytes of the hint.
    // The digits themselves are in order; without the separator they are not looked for.
    QTest::newRow("no separator") << false << "0512003000010CW=1 AB1CD2"_ba << u"24 bytes came"_s;
    QTest::newRow("separator at the end") << false << "boot " + kSeparator << u"7 bytes came"_s;
    // The second number would be 20A0. One bad character discards the whole announcement: the good
    // values around it are not shown, and a complete beacon does not save it.
    QTest::newRow("letter in a number") << false << kSeparator + "2520A05001911CW=1 AB1CD2" << u"bytes came"_s;
    // Eight characters of the thirteen: sensitivity 25, release 2000 and the first two digits of
    // the anti-loop time.
    QTest::newRow("settings too short") << false << kSeparator + "25200050" << u"bytes came"_s;
}

// Standard output must stay empty on failure, so a script that reads the JSON gets nothing rather
// than half an object. The 800 ms of the command come back in the message, which shows that the
// limit given is the one applied.
void tst_Ctl::readWithoutAnswer()
{
    QFETCH(bool, silent);
    QFETCH(QByteArray, announcement);
    QFETCH(QString, hint);

    Ctl ctl;
    ctl.board.setSilent(silent);
    ctl.board.setAnnouncement(announcement);
    const Result result = ctl.run(ctl.onBoard({u"read"_s, u"--json"_s, u"--timeout"_s, u"800"_s}));
    QCOMPARE(result.exit, 1);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(u"did not announce its settings within 800 ms"_s), qPrintable(result.err));
    QVERIFY2(result.err.contains(hint), qPrintable(result.err));
    QTRY_VERIFY(!ctl.board.isOpenByProgram());
}

// The rows start from the simulator's own values, settings 0512003000010 and beacon "0      0".
// The board takes the full texts at every write, so a row's settings and beacon hold the unchanged
// values too: with sensitivity 12 only the first two characters differ.
void tst_Ctl::writeSendsOnTheWindowsTimeline_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("beacon");
    QTest::addColumn<QByteArray>("changes");

    QTest::newRow("one option") << QStringList{u"--sensitivity"_s, u"12"_s} << QByteArray() << "1212003000010"_ba
                                << "0      0"_ba << "sensitivity: 5 -> 12\n"_ba;
    // All ten values at once. 2520005001901 is 25, 2000, 500, beep 1, tone index 9 for tone 10,
    // wave 0 for half, debug 1. The callsign goes out in upper case with a blank in front to fill
    // six places, and 30 minutes is index 2, which gives "1 AB1CD2".
    QTest::newRow("every option")
        << QStringList{u"--sensitivity"_s, u"25"_s, u"--release-ms"_s,  u"2000"_s, u"--anti-loop-ms"_s,
                       u"500"_s,           u"--roger-beep"_s,  u"on"_s, u"--roger-tone"_s,   u"10"_s,
                       u"--wave"_s,        u"half"_s,         u"--debug"_s,     u"on"_s,
                       u"--beacon"_s,      u"on"_s,           u"--callsign"_s,  u"ab1cd"_s,
                       u"--beacon-interval"_s, u"30"_s}
        << QByteArray() << "2520005001901"_ba << "1 AB1CD2"_ba
        << "sensitivity: 5 -> 25\nrelease_ms: 1200 -> 2000\nanti_loop_ms: 300 -> 500\nroger_beep: off -> on\n"
           "roger_tone: 1 -> 10\nwave: full -> half\ndebug: off -> on\nbeacon: off -> on\n"
           "callsign: \"\" -> \"AB1CD\"\nbeacon_interval_min: 10 -> 30\n"_ba;
    // A profile may name just some of the keys; the interval is missing here and stays at the
    // board's index 0. A callsign from a profile is turned to upper case as one from an option is.
    QTest::newRow("profile") << QStringList() << R"({"sensitivity": 7, "callsign": "py2xx", "beacon": true})"_ba
                             << "0712003000010"_ba << "1 PY2XX0"_ba
                             << "sensitivity: 5 -> 7\nbeacon: off -> on\ncallsign: \"\" -> \"PY2XX\"\n"_ba;
    // Both sources set the sensitivity and the option's 9 wins, while tone 3 is taken from the
    // profile and sent as index 2. The change list shows the final values only, with no trace of
    // the 7.
    QTest::newRow("option over profile") << QStringList{u"--sensitivity"_s, u"9"_s}
                                         << R"({"sensitivity": 7, "roger_tone": 3})"_ba << "0912003000210"_ba
                                         << "0      0"_ba << "sensitivity: 5 -> 9\nroger_tone: 1 -> 3\n"_ba;
    // What 'read --json' wrote for a board whose interval had no name: the board's value stays.
    QTest::newRow("profile from a backup") << QStringList()
                                           << R"({"format": 1, "debug": true, "beacon_interval_min": null})"_ba
                                           << "0512003000011"_ba << "0      0"_ba << "debug: off -> on\n"_ba;
    // With --force the texts go out although they equal what the board holds, and the change list
    // stays empty. The same command without it is the first row of writeOnlyWhatChanged, which
    // sends nothing.
    QTest::newRow("nothing changes, forced") << QStringList{u"--force"_s} << QByteArray() << "0512003000010"_ba
                                             << "0      0"_ba << QByteArray();
    // The board drops the blanks; checking it would then report a callsign "not kept".
    QTest::newRow("callsign as the board keeps it")
        << QStringList{u"--beacon"_s, u"on"_s, u"--callsign"_s, u" ab1 "_s} << QByteArray() << "0512003000010"_ba
        << "1   AB10"_ba << "beacon: off -> on\ncallsign: \"\" -> \"AB1\"\n"_ba;
    // The comment key is accepted and sent nowhere. It may hold letters outside ASCII, which a
    // callsign may not.
    QTest::newRow("profile with a comment") << QStringList()
                                            << R"({"comment": "Pico do Jaraguá, 2026-12-15", "debug": true})"_ba
                                            << "0512003000011"_ba << "0      0"_ba << "debug: off -> on\n"_ba;
}

void tst_Ctl::writeOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("changes");
    QTest::addColumn<QString>("said");

    const QByteArray usual = "ROIP VOX\r\n" + kSeparator + "0512003000010\r\nCW=0      0\r\n";
    // Received is empty altogether: not even the wake-up byte goes out when no value changes.
    QTest::newRow("same values: nothing sent") << usual << QStringList{u"--sensitivity"_s, u"5"_s} << QByteArray()
                                               << QByteArray() << u"No value changes; nothing was written."_s;
    // The board holds 30; 25 is what the window would show, and writing it is a change.
    QTest::newRow("a value held out of range is a change")
        << "ROIP VOX\r\n" + kSeparator + "3012003000010\r\nCW=0      0\r\n" << QStringList()
        << "*2512003000010" "0      0"_ba << "sensitivity: 30 -> 25\n"_ba << u"Writing"_s;
}

// Exit 0 holds for both rows, as finding nothing to do is no failure. What tells them apart is the
// sentence on standard error and the bytes the board heard.
void tst_Ctl::writeOnlyWhatChanged()
{
    QFETCH(QByteArray, announcement);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, changes);
    QFETCH(QString, said);

    Ctl ctl;
    // An announcement set this way is repeated whatever the board is sent. A check after the write
    // would still read 30 where 25 was written and fail the row, hence --no-verify in the command
    // below.
    ctl.board.setAnnouncement(announcement);
    const Result result = ctl.run(ctl.onBoard(QStringList{u"write"_s, u"--no-verify"_s} + arguments));
    QVERIFY2(result.exit == 0, qPrintable(result.err));
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    QCOMPARE(result.out, changes);
    QCOMPARE(ctl.board.received(), received);
}

// Checks what is sent and when it is sent. A board that gets the right bytes too soon might miss
// some, so the pauses are part of the protocol and are measured at the board's end of the line.
void tst_Ctl::writeSendsOnTheWindowsTimeline()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, beacon);
    QFETCH(QByteArray, changes);

    Ctl ctl;
    QStringList command = ctl.onBoard(QStringList{u"write"_s, u"--no-verify"_s} + arguments);
    // A row's profile travels by standard input, "-" standing for it; files are covered by
    // badInputNeverOpensThePort.
    if (!profile.isEmpty())
        command << u"--from"_s << u"-"_s;
    const Result result = ctl.run(command, profile);
    QVERIFY2(result.exit == 0, qPrintable(result.err));
    QCOMPARE(result.out, changes);

    // The comparison covers everything the board heard: the wake-up byte, thirteen settings
    // characters and eight beacon characters, 22 bytes with nothing before, between or after them.
    QCOMPARE(ctl.board.received(), "*" + settings + beacon);
    QCOMPARE(ctl.board.storedSettings(), settings);
    QCOMPARE(ctl.board.storedBeacon(), beacon);
    const BoardSimulator::Clock::time_point opened = ctl.board.openedAt();
    // Where each of the three pieces starts in the received bytes: the wake-up at 0, the settings
    // at 1, the beacon at 1 + 13 = 14.
    const qsizetype offsets[] = {0, 1, 1 + settings.size()};
    // Milliseconds from the opening of the port: 2 s of waiting, 1 s more after the wake-up, and 2
    // s more after the settings.
    const double expected[] = {2000, 3000, 5000};
    for (int i = 0; i < 3; ++i) {
        const auto at = ctl.board.arrivalOf(offsets[i]);
        // arrivalOf may have no answer for an offset. The check must come before *at is used
        // below.
        QVERIFY(at);
        const double ms = std::chrono::duration<double, std::milli>(*at - opened).count();
        // Generous: each step counts from the one before, so a loaded machine's lateness adds up;
        // but a step must never come early, and a skipped or doubled delay is a second off.
        QVERIFY2(ms >= expected[i] - 20 && ms <= expected[i] + 400, qPrintable(u"piece %1 at %2 ms"_s.arg(i).arg(ms)));
    }
}

// Every row asks for sensitivity 12 and breaks the exchange at another point. The sent column
// marks whether the settings had gone out, since from then on the board may have changed.
void tst_Ctl::writeFailures_data()
{
    QTest::addColumn<QByteArray>("acknowledgement");
    QTest::addColumn<int>("hangUpAfter");
    QTest::addColumn<QByteArray>("heard");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sent"); // the settings text went, so --json still tells what was written

    // A hangUpAfter of -1 keeps the line up. heard ends with the settings: the beacon is held back
    // when the acknowledgement does not come.
    QTest::newRow("no acknowledgement") << QByteArray() << -1 << "*1212003000010"_ba
                                        << u"answered the read and took the settings text (it may have applied it), "
                                           "but did not acknowledge it, so the beacon was not sent. Read it again"_s
                                        << true;
    // The answer breaks off after CONFO with nothing behind it, and that counts as no
    // acknowledgement: the beacon stays unsent and the message is that of the row above.
    QTest::newRow("marker at the very end") << "\r\nCONFO"_ba << -1 << "*1212003000010"_ba
                                            << u"did not acknowledge"_s << true;
    // The line drops after one received byte, the wake-up. The acknowledgement is a good one here,
    // so the lost line alone makes the write fail.
    QTest::newRow("cable pulled after the wake-up") << "\r\nCONFOK\r\n"_ba << 1 << "*"_ba
                                                    << u"went away during the write"_s << false;
}

void tst_Ctl::writeFailures()
{
    QFETCH(QByteArray, acknowledgement);
    QFETCH(int, hangUpAfter);
    QFETCH(QByteArray, heard);
    QFETCH(QString, message);
    QFETCH(bool, sent);

    Ctl ctl;
    ctl.board.setAcknowledgement(acknowledgement);
    ctl.board.hangUpAfterReceiving(hangUpAfter);
    const Result result = ctl.run(ctl.onBoard({u"write"_s, u"--json"_s, u"--sensitivity"_s, u"12"_s}));
    QCOMPARE(result.exit, 1);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QCOMPARE(ctl.board.received(), heard);
    // Nothing but the wake-up reached the board, so its settings are as before and there is no
    // outcome to report: standard output must be empty. The checks after this branch are for rows
    // whose settings text went out.
    if (!sent) {
        QCOMPARE(result.out, QByteArray());
        return;
    }
    // What the board holds now is unknown: no after.
    const QJsonObject outcome = jsonObject(result.out);
    // keys() comes sorted, so the expected names are in alphabetical order. Comparing the whole
    // list is what proves that "after" is absent.
    QCOMPARE(outcome.keys(), (QStringList{u"before"_s, u"changes"_s, u"written"_s}));
    QCOMPARE(outcome[u"before"_s][u"sensitivity"_s], QJsonValue(5));
    QCOMPARE(outcome[u"changes"_s].toVariant().toStringList(), QStringList{u"sensitivity: 5 -> 12"_s});
    QCOMPARE(outcome[u"written"_s], QJsonValue(true));
}

// A line that takes no more bytes, as behind a stuck adapter: the wake-up byte gives up after the
// serial layer's 30 s, and the write ends there as on a lost line, the settings never tried.
void tst_Ctl::writeThatCannotFinish()
{
    // Uses BoardLine directly instead of a whole command, and its failure object instead of an
    // exit code and printed text. Expect the test to last a little over the 30 s it waits for.
    BoardSimulator board;
    cli::Context context;
    context.listPorts = [] { return QList<platform::PortInfo>{}; };
    cli::BoardLine line(context, board.portPath());
    QTimer stopper; // runs while the write waits for its first step, once it holds the line
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // The line is opened inside this process, so its descriptor is among the process's own.
        // TCOOFF then suspends output on that terminal, which holds up the next bytes written to
        // it.
        const int fd = descriptorOn(board.portPath());
        // Only a successful tcflow ends the timer. Before the port is open there is no descriptor,
        // and the next tick, 10 ms later, tries again.
        if (fd >= 0 && ::tcflow(fd, TCOOFF) == 0)
            stopper.stop();
    });
    stopper.start(10);

    protocol::NamedValues wanted = protocol::defaultValues();
    // valueOf gives access to the entry inside wanted, so assigning to it changes one value and
    // leaves the other defaults alone.
    protocol::valueOf(wanted, protocol::FieldId::Sensitivity) = protocol::numberValue(12);
    // Blocks until the write has given up, yet the stopper has to fire meanwhile: this works
    // because the wait inside handles the thread's events. If it slept without them, the output
    // would not be suspended and the write would go through.
    const auto written = line.write(wanted, false);
    // Proves that the output really was suspended. Without this check, a write that failed for
    // another reason could pass for the case meant here.
    QVERIFY(!stopper.isActive());
    QVERIFY(!written);
    QCOMPARE(written.failure().exit, 1);
    QVERIFY2(written.failure().message.contains(u"went away during the write"_s), qPrintable(written.failure().message));
    QCOMPARE(board.received(), QByteArray());
    QTRY_VERIFY(!board.isOpenByProgram());
}

// Three writes to one board with the check left on: one that is kept, one that starts from a value
// out of range, and one that the board does not keep. The order matters, because the fixed
// announcement set for the last one hides whatever is stored afterwards.
void tst_Ctl::writeVerifies()
{
    Ctl ctl;
    Result result = ctl.run(ctl.onBoard({u"write"_s, u"--anti-loop-ms"_s, u"0"_s, u"--beacon"_s, u"on"_s}));
    QVERIFY2(result.exit == 0, qPrintable(result.err));
    QVERIFY2(result.err.contains(u"the board kept every value"_s), qPrintable(result.err));
    // 0 is a real value and takes its full three places: 05, 1200, 000, then 0, 0, 1, 0. Dropping
    // the zeros would shift all the digits behind them.
    QCOMPARE(ctl.board.storedSettings(), "0512000000010"_ba);

    // A value the board held out of range stays a change, and stays in before, once the check has
    // read it back in range.
    ctl.board.setStoredSettings("3012003000010");
    // No option names the sensitivity, yet it is written: a write sends all the values, with the
    // 30 brought down to 25. The board then reads back 25, and the list must still compare with
    // what was read before the write.
    result = ctl.run(ctl.onBoard({u"write"_s, u"--json"_s, u"--roger-tone"_s, u"3"_s}));
    QVERIFY2(result.exit == 0, qPrintable(result.err));
    const QJsonObject limited = jsonObject(result.out);
    QCOMPARE(limited[u"changes"_s].toVariant().toStringList(),
             (QStringList{u"sensitivity: 30 -> 25"_s, u"roger_tone: 1 -> 3"_s}));
    QCOMPARE(limited[u"before"_s][u"sensitivity"_s], QJsonValue(30));

    // A board that forgets: it announces the same settings whatever it was sent.
    ctl.board.setAnnouncement(kSeparator + "0512003000010CW=0      0");
    result = ctl.run(ctl.onBoard({u"write"_s, u"--json"_s, u"--sensitivity"_s, u"12"_s, u"--beacon"_s, u"on"_s}));
    QCOMPARE(result.exit, 1);
    // Each value that differs is listed with both sides, what was written and what was read. The
    // exit code is 1 although all the bytes went out, so success means that the board kept the
    // values.
    QVERIFY2(result.err.contains(u"did not keep: sensitivity (wrote 12, reads 5), beacon (wrote on, reads off)."_s),
             qPrintable(result.err));
    // Written all the same, and after is what the board was read to hold.
    const QJsonObject outcome = jsonObject(result.out);
    QCOMPARE(outcome[u"written"_s], QJsonValue(true));
    QCOMPARE(outcome[u"after"_s][u"sensitivity"_s], QJsonValue(5));
    QCOMPARE(outcome[u"after"_s][u"beacon"_s], QJsonValue(false));
}

void tst_Ctl::dryRunSendsNothing()
{
    Ctl ctl;
    // Interval index 2 with the beacon on. Both are missing from the command and must turn up
    // unchanged in the text "1PY2XYZ2" below, which shows that the text is built on what the board
    // holds.
    ctl.board.setStoredBeacon("1 AB1CD2");
    const Result result = ctl.run(ctl.onBoard({u"write"_s, u"--dry-run"_s, u"--callsign"_s, u"py2xyz"_s}));
    QCOMPARE(result.exit, 0);
    // The two texts are printed exactly as they would be sent, quoted so that leading blanks can
    // be seen, and the usual change list follows. The new callsign fills its six places, so the
    // blank of " AB1CD" is gone.
    QCOMPARE(result.out, "settings text: \"0512003000010\"\n"
                         "beacon text: \"1PY2XYZ2\"\n"
                         "callsign: \"AB1CD\" -> \"PY2XYZ\"\n"_ba);
    // A dry run does open the port: the board's own values are needed for the texts and for the
    // change list.
    QVERIFY(ctl.everOpened());
    QCOMPARE(ctl.board.received(), QByteArray());
    QCOMPARE(ctl.board.storedBeacon(), "1 AB1CD2"_ba);
}

// before and after are given as differences from the usual values, so "{}" means exactly those.
// received is kept apart from written, since a dry run has one without the other.
void tst_Ctl::writeOutcomeAsJson_data()
{
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("before"); // over the usual values
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("written");

    const QByteArray usual = "ROIP VOX\r\n" + kSeparator + "0512003000010\r\nCW=0      0\r\n";
    QTest::newRow("a change, written") << usual << QStringList{u"--sensitivity"_s, u"12"_s}
                                       << "*1212003000010" "0      0"_ba << "{}"_ba << R"({"sensitivity": 12})"_ba
                                       << QStringList{u"sensitivity: 5 -> 12"_s} << true;
    // Nothing changed and nothing was forced, so written is false and before equals after. The
    // object is still printed whole, with an empty list of changes.
    QTest::newRow("nothing changes") << usual << QStringList{u"--sensitivity"_s, u"5"_s} << QByteArray() << "{}"_ba
                                     << "{}"_ba << QStringList() << false;
    // written is true although the board hears nothing: with --dry-run the object describes the
    // write as it would go out.
    QTest::newRow("dry run") << usual << QStringList{u"--dry-run"_s, u"--callsign"_s, u"py2xyz"_s} << QByteArray()
                             << "{}"_ba << R"({"callsign": "PY2XYZ"})"_ba
                             << QStringList{u"callsign: \"\" -> \"PY2XYZ\""_s} << true;
    // --force makes the difference from "nothing changes": again there are no changes, but a write
    // would take place, so written is true.
    QTest::newRow("dry run, forced, nothing changes") << usual << QStringList{u"--dry-run"_s, u"--force"_s}
                                                      << QByteArray() << "{}"_ba << "{}"_ba << QStringList() << true;
    // Before is what the board holds, not the 25 a read shows.
    QTest::newRow("a value held out of range")
        << "ROIP VOX\r\n" + kSeparator + "3012003000010\r\nCW=0      0\r\n" << QStringList()
        << "*2512003000010" "0      0"_ba << R"({"sensitivity": 30})"_ba << R"({"sensitivity": 25})"_ba
        << QStringList{u"sensitivity: 30 -> 25"_s} << true;
}

void tst_Ctl::writeOutcomeAsJson()
{
    QFETCH(QByteArray, announcement);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, changes);
    QFETCH(bool, written);

    // Lays a row's differences over the full set of ten values and returns a new object. insert
    // replaces the value of a key that is already there, so {"sensitivity": 12} gives the usual
    // values with 12 in place of 5.
    const auto usualWith = [](const QByteArray &overrides) {
        QJsonObject values = jsonObject(R"({"sensitivity": 5, "release_ms": 1200, "anti_loop_ms": 300,
            "roger_beep": false, "roger_tone": 1, "wave": "full", "debug": false, "beacon": false, "callsign": "",
            "beacon_interval_min": 10})");
        const QJsonObject changed = jsonObject(overrides);
        for (auto it = changed.begin(); it != changed.end(); ++it)
            values.insert(it.key(), it.value());
        return values;
    };

    Ctl ctl;
    ctl.board.setAnnouncement(announcement);
    const Result result = ctl.run(ctl.onBoard(QStringList{u"write"_s, u"--json"_s, u"--no-verify"_s} + arguments));
    QVERIFY2(result.exit == 0, qPrintable(result.err));
    // Standard output holds the one object and nothing else.
    QJsonParseError error;
    // Parsed here with an error object, because jsonObject would turn broken text into an empty
    // object. Text after the closing brace is a parse error as well, which is how the rule of one
    // single object is checked.
    const QJsonObject outcome = QJsonDocument::fromJson(result.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, result.out.constData());
    QCOMPARE(outcome.keys(), (QStringList{u"after"_s, u"before"_s, u"changes"_s, u"written"_s}));
    QCOMPARE(outcome[u"before"_s].toObject(), usualWith(before));
    // With --no-verify nothing is read back, so after holds the values meant for the board. Once
    // the check runs, after is what was read instead, as the last part of writeVerifies shows.
    QCOMPARE(outcome[u"after"_s].toObject(), usualWith(after));
    QCOMPARE(outcome[u"changes"_s].toVariant().toStringList(), changes);
    QCOMPARE(outcome[u"written"_s], QJsonValue(written));
    QCOMPARE(ctl.board.received(), received);
}

// Whatever can be judged without the board is refused before the port is touched. A message names
// the place to correct in the user's own terms: an option with its dashes, such as --sensitivity,
// or a profile's key, such as anti_loop_ms.
void tst_Ctl::badInputNeverOpensThePort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("message");

    const QStringList write{u"write"_s};
    // PROFILE is replaced in the test by the name of a temporary file that holds the row's
    // profile. A row that fills the profile column has to use it.
    const QStringList fromProfile{u"write"_s, u"--from"_s, u"PROFILE"_s};
    QTest::newRow("option out of range") << QStringList{u"write"_s, u"--sensitivity"_s, u"30"_s} << QByteArray()
                                         << u"--sensitivity: 30 is out of range (5 to 25)"_s;
    QTest::newRow("option not a number") << QStringList{u"write"_s, u"--release-ms"_s, u"1.5s"_s} << QByteArray()
                                         << u"--release-ms: \"1.5s\" is not a whole number (100 to 2000)"_s;
    QTest::newRow("option not on or off") << QStringList{u"write"_s, u"--roger-beep"_s, u"yes"_s} << QByteArray()
                                          << u"--roger-beep: \"yes\" is not on or off"_s;
    // 45 lies between the smallest and the largest interval but is not one of the five choices. It
    // is refused, not rounded to 30 or 60.
    QTest::newRow("interval the board lacks") << QStringList{u"write"_s, u"--beacon-interval"_s, u"45"_s}
                                              << QByteArray() << u"--beacon-interval: 45 is not a value the board has"_s;
    // Seven characters for six places; it is not cut to fit.
    QTest::newRow("callsign too long") << QStringList{u"write"_s, u"--callsign"_s, u"PY2ABCD"_s} << QByteArray()
                                       << u"--callsign: \"PY2ABCD\" is too long (0 to 6 printable ASCII"_s;
    QTest::newRow("callsign not ASCII") << QStringList{u"write"_s, u"--callsign"_s, u"PÝ2A"_s} << QByteArray()
                                        << u"--callsign: \"PÝ2A\" holds a character outside printable ASCII"_s;
    QTest::newRow("unknown option") << QStringList{u"write"_s, u"--sensitivty"_s, u"9"_s} << QByteArray()
                                    << u"Unknown option 'sensitivty'"_s;
    QTest::newRow("stray argument") << QStringList{u"read"_s, u"now"_s} << QByteArray()
                                    << u"unexpected argument 'now'"_s;
    QTest::newRow("profile out of range") << fromProfile << R"({"anti_loop_ms": 501})"_ba
                                          << u"anti_loop_ms: 501 is out of range (0 to 500)"_s;
    // The name given with --from-name opens the message in place of the temporary file's name,
    // which would tell the user nothing.
    QTest::newRow("profile named by the caller") << fromProfile + QStringList{u"--from-name"_s, u"settings"_s}
                                                 << R"({"sensitivity": 30})"_ba
                                                 << u"settings: sensitivity: 30 is out of range (5 to 25)"_s;
    QTest::newRow("profile unknown key") << fromProfile << R"({"sensitivity": 9, "volume": 3})"_ba
                                         << u"volume: unknown key (known: sensitivity,"_s;
    // Types are strict: a number in quotes is a text, and no attempt is made to convert it. The
    // next row keeps the same rule for flags, where 1 does not stand for true.
    QTest::newRow("profile wrong type") << fromProfile << R"({"sensitivity": "12"})"_ba
                                        << u"sensitivity: \"12\" is not a whole number (5 to 25)"_s;
    QTest::newRow("profile flag as number") << fromProfile << R"({"debug": 1})"_ba
                                            << u"debug: 1 is not true or false"_s;
    QTest::newRow("profile fraction") << fromProfile << R"({"roger_tone": 2.5})"_ba
                                      << u"roger_tone: 2.5 is not a whole number (1 to 10)"_s;
    QTest::newRow("profile wave") << fromProfile << R"({"wave": "square"})"_ba
                                  << u"wave: \"square\" is not \"half\" or \"full\""_s;
    QTest::newRow("profile callsign not ASCII") << fromProfile << R"({"callsign": "PY2Ä"})"_ba
                                                << u"callsign: \"PY2Ä\" holds a character outside printable ASCII"_s;
    // The text is 18 characters long and stops after the comma, so the error is placed in column
    // 19, just past its end.
    QTest::newRow("profile broken JSON") << fromProfile << R"({"sensitivity": 9,)"_ba
                                         << u"not valid JSON at line 1, column 19"_s;
    QTest::newRow("profile broken on its third line") << fromProfile << "{\n  \"sensitivity\": 9,\n  oops\n}"_ba
                                                      << u"not valid JSON at line 3, column 4"_s;
    // Recognised before it is reported as broken JSON, since a line and column would not help
    // someone who saved the output without --json.
    QTest::newRow("plain read output") << fromProfile << "sensitivity          5\nrelease_ms           1200\n"_ba
                                       << u"this is the plain output of 'roipvoxctl read'; a profile is what "
                                          "'roipvoxctl read --json' prints"_s;
    QTest::newRow("comment not a text") << fromProfile << R"({"comment": 5})"_ba << u"comment: 5 is not a text"_s;
    // onBoard has already put a good -p in front of this empty one. The empty one is still refused
    // and not ignored in favour of the first.
    QTest::newRow("empty port") << QStringList{u"write"_s, u"-p"_s, QString(), u"--sensitivity"_s, u"9"_s}
                                << QByteArray() << u"write: -p needs the board's port"_s;
    QTest::newRow("profile not an object") << fromProfile << "[9]"_ba << u"a profile is one JSON object"_s;
    // The format that read prints is 1. A later one is refused outright, as its keys might mean
    // something else.
    QTest::newRow("profile of a later format") << fromProfile << R"({"format": 2})"_ba
                                               << u"format: 2 is not a format this program reads"_s;
    // A profile is a few hundred bytes: an endless source is cut off at once, not read into memory.
    QTest::newRow("endless profile") << QStringList{u"write"_s, u"--from"_s, u"/dev/zero"_s} << QByteArray()
                                     << u"--from: /dev/zero holds more than 64 kB"_s;
    // One brace, 65536 blanks and another brace are 65538 bytes, two over the limit. The text is
    // valid JSON, so only its size can have it refused.
    QTest::newRow("profile over 64 kB") << fromProfile << "{" + QByteArray(64 * 1024, ' ') + "}"
                                        << u"holds more than 64 kB"_s;
    QTest::newRow("profile missing") << QStringList{u"write"_s, u"--from"_s, u"/nonexistent/board.json"_s}
                                     << QByteArray() << u"--from: cannot read /nonexistent/board.json"_s;
}

void tst_Ctl::badInputNeverOpensThePort()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, profile);
    QFETCH(QString, message);

    Ctl ctl;
    QTemporaryFile file;
    // indexOf must find PROFILE, because replace needs a valid index. The temporary file belongs
    // to the test function and so is still there when the command reads it.
    if (!profile.isEmpty())
        arguments.replace(arguments.indexOf(u"PROFILE"_s), profileFile(file, profile));
    const Result result = ctl.run(ctl.onBoard(arguments));
    QCOMPARE(result.exit, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QCOMPARE(result.out, QByteArray());
    QTest::qWait(50); // the board would notice an open within a millisecond or two
    QVERIFY(!ctl.everOpened());
}

// Rows whose board announces something that has no meaning here. All values are sent at each
// write, so an unknown one cannot simply be left out, and a guess would change a setting that the
// user did not name.
void tst_Ctl::unknownValueMustBeGiven_data()
{
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QByteArray>("stored"); // settings and beacon
    QTest::addColumn<QByteArray>("changes");

    // Interval index 9 is beyond the five choices. Given as 20 minutes it is written as index 1,
    // and the change list shows "unknown" as the old value.
    QTest::newRow("an interval with no name")
        << kSeparator + "0512003000010CW=1 AB1CD9"
        << u"beacon_interval_min: the board's value is unknown here. Give it with --beacon-interval MIN (10, 20, "
           "30, 60, 80)"_s
        << QStringList{u"--beacon-interval"_s, u"20"_s} << "0912003000010" "1 AB1CD1"_ba
        << "sensitivity: 5 -> 9\nbeacon_interval_min: unknown -> 20\n"_ba;
    // The X stand in the places of the beep and the wave: 05, 1200, 300, X, 0, X, 0. Two values
    // are missing, so the message turns to the plural and names both options. Afterwards 1 is
    // written for the beep and 0 for the half wave.
    QTest::newRow("flags neither 0 nor 1")
        << kSeparator + "051200300X0X0CW=0      0"
        << u"roger_beep, wave: the board's values are unknown here. Give them with --roger-beep on|off (on or off), "
           "--wave full|half (half or full)"_s
        << QStringList{u"--roger-beep"_s, u"on"_s, u"--wave"_s, u"half"_s} << "0912003001000" "0      0"_ba
        << "sensitivity: 5 -> 9\nroger_beep: unknown -> on\nwave: unknown -> half\n"_ba;
}

void tst_Ctl::unknownValueMustBeGiven()
{
    QFETCH(QByteArray, announcement);
    QFETCH(QString, message);
    QFETCH(QStringList, given);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, changes);

    Ctl ctl;
    ctl.board.setAnnouncement(announcement);
    // The first run names another value only, and the refusal must stop the whole write: the
    // sensitivity is not sent alone. Exit 2 fits, because the remedy is a longer command line and
    // not something about the board.
    Result result = ctl.run(ctl.onBoard({u"write"_s, u"--sensitivity"_s, u"9"_s}));
    QCOMPARE(result.exit, 2);
    QVERIFY2(result.err.contains(message + u", or in the profile; nothing was written."_s), qPrintable(result.err));
    QVERIFY(ctl.everOpened()); // it was read,
    QCOMPARE(ctl.board.received(), QByteArray()); // never written

    // The same command with the missing values added. The board goes on announcing the unknown
    // ones whatever it is sent, so a check after the write would fail, and it is left out.
    result = ctl.run(ctl.onBoard(QStringList{u"write"_s, u"--no-verify"_s, u"--sensitivity"_s, u"9"_s} + given));
    QVERIFY2(result.exit == 0, qPrintable(result.err));
    QCOMPARE(ctl.board.storedSettings() + ctl.board.storedBeacon(), stored);
    QCOMPARE(result.out, changes);
}

// The order of choice: -p first, then the environment, then the list, and the list only if it
// leaves exactly one USB or Bluetooth port. The rows for the first two also list two adapters, so
// success proves that the list was not consulted for the choice.
void tst_Ctl::choosingThePort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QStringList>("listed"); // BOARD stands for the simulated board's port
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");

    // The environment names a port that does not exist; had it been used, the read would have
    // failed.
    QTest::newRow("-p over the environment") << QStringList{u"-p"_s, u"BOARD"_s} << u"/dev/nonexistent"_s
                                             << QStringList{u"ttyUSB0"_s, u"ttyUSB1"_s} << 0 << QString();
    QTest::newRow("the environment over the list") << QStringList() << u"BOARD"_s
                                                   << QStringList{u"ttyUSB0"_s, u"ttyUSB1"_s} << 0 << QString();
    QTest::newRow("the only port listed") << QStringList() << QString() << QStringList{u"BOARD"_s} << 0 << QString();
    QTest::newRow("several listed: no guess") << QStringList() << QString()
                                              << QStringList{u"ttyUSB0"_s, u"ttyACM0"_s} << 2
                                              << u"Several serial ports: ttyUSB0, ttyACM0. Name the board's with -p"_s;
    // Exit 3, where several ports gave 2: here there is no port to use, while there the command
    // only has to say which one.
    QTest::newRow("none listed") << QStringList() << QString() << QStringList() << 3
                                 << u"No USB or Bluetooth serial port found. Plug in the board, or name its port with "
                                    "-p PORT."_s;
    // Built-in UARTs are often a console or a GPIO header: used only when named.
    QTest::newRow("built-in UARTs are not guessed") << QStringList() << QString()
                                                    << QStringList{u"ttyS0"_s, u"BOARD"_s, u"ttyAMA0"_s} << 0
                                                    << QString();
    QTest::newRow("built-in UARTs only") << QStringList() << QString() << QStringList{u"ttyS0"_s, u"ttyAMA0"_s} << 3
                                         << u"Built-in serial ports (ttyS0, ttyAMA0) are used only when named with "
                                            "-p."_s;
    // Exit 3 is the good result here: the message shows that rfcomm0 was picked over ttyS0 and
    // tried, and failed because no such device exists.
    QTest::newRow("a Bluetooth port counts") << QStringList() << QString() << QStringList{u"ttyS0"_s, u"rfcomm0"_s}
                                             << 3 << u"No such port: /dev/rfcomm0"_s;
}

void tst_Ctl::choosingThePort()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(QStringList, listed);
    QFETCH(int, exit);
    QFETCH(QString, message);

    Ctl ctl;
    const QString board = ctl.board.portPath();
    arguments.replaceInStrings(u"BOARD"_s, board);
    ctl.environmentPort = environment.replace(u"BOARD"_s, board);
    ctl.ports.clear();
    // Only the board gets a path. The other ports are names without one, which is enough as they
    // are not meant to be opened.
    for (const QString &name : listed)
        ctl.ports << (name == u"BOARD"_s ? portNamed(u"pts"_s, board) : portNamed(name, QString()));
    const Result result = ctl.run(QStringList{u"read"_s} + arguments);
    QCOMPARE(result.exit, exit);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Ties the two together in both directions: the board was opened in the rows that succeed, and
    // in no row that fails.
    QCOMPARE(ctl.everOpened(), exit == 0);
}

void tst_Ctl::portWithASlashIsAPath()
{
    Ctl ctl;
    QTemporaryDir folder;
    // A link in a folder of its own, under a name that /dev does not have. If "./link" were taken
    // for a device name and looked up there, nothing would be found.
    QVERIFY(QFile::link(ctl.board.portPath(), folder.filePath(u"link"_s)));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const Result result = ctl.run({u"read"_s, u"-p"_s, u"./link"_s});
    // Restored before the first check, because a failed QCOMPARE leaves the function at once and
    // the later tests would run in a folder that has been deleted.
    QDir::setCurrent(before);
    QCOMPARE(result.exit, 0);
    // The message shows the absolute path of the link as it was named, not the pseudo-terminal
    // behind it.
    QVERIFY2(result.err.contains(folder.filePath(u"link"_s)), qPrintable(result.err));
}

// Quiet drops the remarks on standard error but not the result on standard output: the settings of
// a read and the change list of a write still come. The write here includes its check, which adds
// nothing either, and a failure is told all the same.
void tst_Ctl::quietSaysOnlyWhatWentWrong()
{
    Ctl ctl;
    Result result = ctl.run(ctl.onBoard({u"read"_s, u"-q"_s}));
    QCOMPARE(result.exit, 0);
    QVERIFY(result.out.contains("sensitivity"));
    QCOMPARE(result.err, QString());
    result = ctl.run(ctl.onBoard({u"write"_s, u"--quiet"_s, u"--sensitivity"_s, u"12"_s}));
    QCOMPARE(result.exit, 0);
    QCOMPARE(result.out, "sensitivity: 5 -> 12\n"_ba);
    QCOMPARE(result.err, QString());
    result = ctl.run({u"read"_s, u"-q"_s, u"-p"_s, u"/dev/nonexistent"_s});
    QCOMPARE(result.exit, 3);
    QVERIFY2(result.err.contains(u"No such port: /dev/nonexistent."_s), qPrintable(result.err));
}

void tst_Ctl::portCannotBeOpened_data()
{
    QTest::addColumn<QStringList>("ports"); // names listed; ttyS* are built-in UARTs
    QTest::addColumn<QString>("said");

    QTest::newRow("adapters") << QStringList{u"ttyUSB0"_s, u"ttyACM0"_s}
                              << u"No such port: /dev/ttyNOPE7. Ports here: ttyUSB0, ttyACM0."_s;
    QTest::newRow("an adapter and a built-in UART")
        << QStringList{u"ttyS0"_s, u"ttyUSB1"_s} << u"No such port: /dev/ttyNOPE7. Ports here: ttyUSB1."_s;
    QTest::newRow("only a built-in UART") << QStringList{u"ttyS0"_s}
                                          << u"No such port: /dev/ttyNOPE7. No USB or Bluetooth serial port is "
                                             "plugged in."_s;
}

// A built-in UART is often the console: it is suggested no more than it is guessed.
void tst_Ctl::portCannotBeOpened()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, said);

    Ctl ctl;
    ctl.ports.clear();
    for (const QString &name : ports)
        ctl.ports << portNamed(name, u"/dev/"_s + name);
    const Result result = ctl.run({u"read"_s, u"-p"_s, u"ttyNOPE7"_s});
    QCOMPARE(result.exit, 3);
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    // Applies to all the rows, also to the one in which ttyS0 is the only port there is.
    QVERIFY2(!result.err.contains(u"ttyS0"_s), qPrintable(result.err));
}

void tst_Ctl::portOpenElsewhereIsRefused_data()
{
    QTest::addColumn<QString>("program"); // copied as name, so that its name is its own
    QTest::addColumn<QString>("script"); // $1 the port, $2 the copy
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // the name as the messages show it
    QTest::addColumn<QString>("fix");

    // A shell's descriptor on the port, kept across the exec: no lock file, nothing exclusive.
    const QString noLock = u"exec 3<>\"$1\" && exec \"$2\" 600"_s;
    const QString stop = u"; stop it first."_s;
    // sleep knows nothing of serial ports and merely keeps the inherited descriptor. So the holder
    // can only be found by looking at the open files of other processes, not by a lock.
    QTest::newRow("no lock") << u"/bin/sleep"_s << noLock << u"svxlink"_s << u"svxlink"_s << stop;
    // Qt's serial port takes the serial lock file as it opens.
    QTest::newRow("Qt's lock") << QStringLiteral(PORTHOLDER) << u"exec \"$2\" \"$1\""_s << u"svxlink"_s << u"svxlink"_s
                               << stop;
    // Longer than the kernel's 15 bytes, so the whole name comes from the command line.
    QTest::newRow("a name that would drive the terminal")
        << u"/bin/sleep"_s << noLock << u"\x1b[2J\x1b]0;owned\x07\nsvxlink"_s + QString(40, u'-')
        << uR"(\x1b[2J\x1b]0;owned\x07\x0asvxlink)"_s + QString(29, u'-') + u"\u2026"_s << stop;
    // A network client's: stopping the server would cut off every other one.
    QTest::newRow("ser2net for a client") << u"/bin/sleep"_s << noLock << u"ser2net"_s << u"ser2net"_s
                                          << u" for a network client; close that client"_s;
}

void tst_Ctl::portOpenElsewhereIsRefused()
{
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, fix);

    Ctl ctl;
    QTemporaryDir folder;
    const QString copy = folder.filePath(name);
    // The system names a process after its file, so copying the program under the wanted name
    // makes it look like that program. The copy needs the right to be read and executed, given on
    // the next line.
    QVERIFY(QFile::copy(program, copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    QProcess holder;
    // After -c and the script, "sh" fills $0, so the port becomes $1 and the copy $2.
    holder.start(u"/bin/sh"_s, {u"-c"_s, script, u"sh"_s, ctl.board.portPath(), copy});
    QVERIFY(holder.waitForStarted(5000));
    // A failed check returns early and would leave a program running for up to 600 s with the port
    // open. The guard ends it then; the normal path does this itself further down and dismisses
    // the guard.
    auto stopHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(5000);
    });
    const QString process = u"/proc/%1"_s.arg(holder.processId());
    // Once it runs under its new name, the port already open.
    const auto holding = [&] {
        QFile comm(process + u"/comm"_s);
        // comm holds at most 15 bytes of the name and a line end, so only that much is compared.
        // Until the exec has happened it still names the shell. Both conditions are needed: the
        // name without the port, or the port without the name, would let the commands run too
        // early.
        return comm.open(QIODevice::ReadOnly) && comm.readAll() == name.toUtf8().left(15) + '\n'
            && descriptorOf(process, ctl.board.portPath());
    };
    QTRY_VERIFY(holding());

    // mid(5) drops "/dev/", so /dev/pts/3 is shown as pts/3. The longest name is cut to 64
    // characters after escaping: the escaped codes and svxlink take 34, 29 dashes follow, and the
    // ellipsis is the last one.
    const QString said = u"%1 is open in %2 (PID %3)%4"_s.arg(ctl.board.portPath().mid(5), shown)
                             .arg(holder.processId())
                             .arg(fix);
    // write is given no values here, yet the busy port is what it reports: the holder is looked
    // for before there is any talk of settings.
    for (const QString &command : {u"read"_s, u"write"_s, u"monitor"_s}) {
        const Result result = ctl.run(ctl.onBoard({command}));
        QCOMPARE(result.exit, 3);
        QVERIFY2(result.err.contains(said), qPrintable(result.err));
    }
    const Result doctor = ctl.run(ctl.onBoard({u"doctor"_s}));
    QCOMPARE(doctor.exit, 3);
    QVERIFY2(doctor.out.contains(
                 u"problem     holders       %1 is open in %2 (PID %3)\n"_s.arg(ctl.board.portPath().mid(5), shown)
                     .arg(holder.processId())
                     .toUtf8()),
             doctor.out);
    // The escaped forms are plain text; what must not get through is the escape byte or the bell
    // itself, which a terminal would obey.
    QVERIFY2(!doctor.out.contains('\x1b') && !doctor.out.contains('\x07'), doctor.out);
    QVERIFY2(doctor.out.contains("not checked board         not read: another program holds the port\n"), doctor.out);

    holder.kill();
    QVERIFY(holder.waitForFinished(5000));
    stopHolder.dismiss();
    // The same read works once the holder is gone, so nothing but the holder was in the way. A
    // killed program cannot tidy up, so a lock file left in the row with Qt's lock must not block
    // the port either.
    const Result result = ctl.run(ctl.onBoard({u"read"_s}));
    QVERIFY2(result.exit == 0, qPrintable(result.err));
}

// Made-up system files under a folder, for doctor --root and the commands' causes: an adapter
// (a CH340, 1a86:7523) that stands for the simulated board's pseudo-terminal, and the pieces a
// test asks for.
struct FakeSystem
{
    QTemporaryDir root;

    // path is relative to the root, and missing folders are made. Writing a path again replaces
    // the file, which doctorReadsTheSystemsFiles uses to swap in another product name or kernel
    // command line. A failure ends the program, as later checks would only be misleading.
    void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(root.filePath(path)).path());
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    // The target is stored as given and need not exist. A relative one counts from the folder of
    // the link. Unlike write, this fails if the name is already taken.
    void link(const QString &path, const QString &target)
    {
        QDir().mkpath(QFileInfo(root.filePath(path)).path());
        if (!QFile::link(target, root.filePath(path)))
            qFatal("cannot link %s", qPrintable(path));
    }
    // The USB device 1-2 with its interface 1-2:1.0; withPort: the driver made ttyUSB0 below it.
    void adapter(const QString &node, bool withPort)
    {
        // The links in here are relative, so following them stays below the root. The driver link,
        // for example, lies seven folders below sys and climbs seven steps before it goes down to
        // bus/usb-serial.
        const QString usb = u"sys/devices/pci0000:00/0000:00:14.0/usb1/1-2"_s;
        write(usb + u"/idVendor"_s, "1a86\n");
        write(usb + u"/idProduct"_s, "7523\n");
        write(usb + u"/product"_s, "USB Serial\n");
        write(usb + u"/1-2:1.0/bInterfaceNumber"_s, "00\n");
        link(u"sys/bus/usb/devices/1-2"_s, u"../../../devices/pci0000:00/0000:00:14.0/usb1/1-2"_s);
        // Without a port the USB device is still there but has no ttyUSB0: the picture left behind
        // when the serial port has gone away. node is not used then, which is why callers may pass
        // an empty one.
        if (!withPort)
            return;
        QDir().mkpath(root.filePath(u"sys/bus/usb-serial/drivers/ch341-uart"_s));
        link(usb + u"/1-2:1.0/ttyUSB0/driver"_s, u"../../../../../../../bus/usb-serial/drivers/ch341-uart"_s);
        link(usb + u"/1-2:1.0/ttyUSB0/tty/ttyUSB0/device"_s, u"../../../ttyUSB0"_s);
        // This link joins the two worlds: it is filed under the device number of the real
        // pseudo-terminal but leads to the made-up ttyUSB0. So a command that opens the simulated
        // board and looks its number up finds the adapter, and its messages speak of ttyUSB0.
        link(u"sys/dev/char/"_s + number(node),
             u"../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"_s);
    }
    // The major and minor number in the form sysfs uses, such as 1:3 for /dev/null. status starts
    // zeroed, so a node that cannot be examined gives 0:0 and not a random value.
    static QString number(const QString &node)
    {
        struct stat status{};
        ::stat(QFile::encodeName(node).constData(), &status);
        return u"%1:%2"_s.arg(major(status.st_rdev)).arg(minor(status.st_rdev));
    }
};

void tst_Ctl::portTakenByBrltty()
{
    FakeSystem system;
    // The adapter on USB with no serial port, which together with the rule below is the evidence
    // the commands have to put together.
    system.adapter(QString(), false);
    system.write(u"usr/lib/udev/rules.d/85-brltty.rules"_s,
                 "# Device: 1A86:7523\n"
                 "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n");
    Ctl ctl;
    ctl.ports.clear();
    ctl.systemRoot = system.root.path();
    ctl.columns = 300;
    // A path below the made-up root that nothing creates, so it is missing whatever is plugged
    // into the machine that runs the test.
    const QString gone = system.root.filePath(u"ttyUSB0"_s);
    const QString cause = u"brltty's udev rule /usr/lib/udev/rules.d/85-brltty.rules claims USB 1a86:7523 for a "
                          "braille display: brltty took the adapter right after it was plugged in, and its serial "
                          "port went away"_s;
    const QString fix = u"if nobody here reads a braille display, run 'sudo apt remove brltty', then plug the adapter "
                        "in again"_s;
    Result result = ctl.run({u"read"_s, u"-p"_s, gone});
    QCOMPARE(result.exit, 3);
    // Compared whole: what is missing, then the cause and the remedy in one more sentence. The
    // doctor must use the same two texts, only laid out as a check with its fix, so a new wording
    // concerns both.
    QCOMPARE(result.err,
             u"No such port: %1. No USB or Bluetooth serial port is plugged in.\n%2: %3.\n"_s.arg(gone, cause, fix));

    result = ctl.run({u"doctor"_s, u"-p"_s, gone, u"--root"_s, system.root.path()});
    QCOMPARE(result.exit, 3);
    QVERIFY2(result.out.startsWith(u"problem     port          no such port: %1; %2\n"
                                   "                          fix: %3\n"_s.arg(gone, cause, fix).toUtf8()),
             result.out);
    // The brltty check says the same, not that it had no adapter to look at.
    QVERIFY2(result.out.contains("problem     brltty        brltty took USB 1a86:7523 at its plug-in "
                                 "(/usr/lib/udev/rules.d/85-brltty.rules), as the port check says\n"),
             result.out);

    // Once a rule of the same name in /etc turns it off, nothing is said of brltty.
    system.link(u"etc/udev/rules.d/85-brltty.rules"_s, u"/dev/null"_s);
    result = ctl.run({u"read"_s, u"-p"_s, gone});
    QCOMPARE(result.err, u"No such port: %1. No USB or Bluetooth serial port is plugged in.\n"_s.arg(gone));
}

void tst_Ctl::doctorReadsTheSystemsFiles_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("lines"); // expected among the output's; PORT the board's node
    QTest::addColumn<int>("exit");

    // The width of the two columns in front of a message: 12 characters for the status, wide
    // enough for "not checked ", and 14 for the name of the check. A fix starts below the message
    // it belongs to.
    const QString fixColumn(26, u' ');
    const int wide = 300;
    // Nothing but the adapter and its udev record. The names come from the made-up files, the node
    // from the real pseudo-terminal, and the exit code is 0 as the board answers too.
    QTest::newRow("a clean adapter")
        << QStringList() << wide
        << QStringList{u"ok          port          PORT, by-id: /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"_s,
                       u"ok          driver        ch341-uart, USB 1a86:7523 (USB Serial)"_s,
                       u"ok          holders       no other process has it open"_s,
                       u"ok          modemmanager  ModemManager is not running"_s,
                       u"ok          brltty        no brltty udev rule claims USB 1a86:7523"_s,
                       u"ok          console       no login prompt and no kernel console on ttyUSB0"_s}
        << 0;
    // A danger to come: the board answers now.
    QTest::newRow("ModemManager, no rule")
        << QStringList{u"modemmanager"_s} << wide
        << QStringList{u"note        modemmanager  ModemManager is running and may send AT commands to ttyUSB0 "
                       "whenever it appears, since no udev rule tells it to leave the adapter alone"_s,
                       fixColumn
                           + u"fix: echo 'ATTRS{idVendor}==\"1a86\", ATTRS{idProduct}==\"7523\", "
                             "ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
                             "/etc/udev/rules.d/99-roipvox-1a86-7523.rules, then plug the adapter in again"_s}
        << 0;
    // The fix is wrapped between words, with further lines indented by five more blanks to stand
    // behind "fix: ". The line ending in sudo is 67 characters long; " tee" would make it 71, one
    // too many for 70, so it moves down.
    QTest::newRow("ModemManager, 70 columns")
        << QStringList{u"modemmanager"_s} << 70
        << QStringList{fixColumn + u"fix: echo 'ATTRS{idVendor}==\"1a86\","_s,
                       fixColumn + u"     ATTRS{idProduct}==\"7523\","_s,
                       fixColumn + u"     ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo"_s,
                       fixColumn + u"     tee"_s,
                       fixColumn + u"     /etc/udev/rules.d/99-roipvox-1a86-7523.rules,"_s,
                       fixColumn + u"     then plug the adapter in again"_s}
        << 0;
    // The property comes from the device's own udev record and not from a rules file, so the check
    // goes by what udev really applied. With it, the note of the rows above becomes an ok.
    QTest::newRow("ModemManager, adapter ignored")
        << QStringList{u"modemmanager"_s, u"ignored"_s} << wide
        << QStringList{u"ok          modemmanager  ModemManager is running; a udev rule tells it to leave this "
                       "adapter alone"_s}
        << 0;
    // The board still answers, but a problem in any check is enough for exit 1. Compare the note
    // about ModemManager, which leaves the exit code at 0.
    QTest::newRow("brltty's rule") << QStringList{u"brltty"_s} << wide
                                   << QStringList{u"problem     brltty        brltty's udev rule "
                                                  "/usr/lib/udev/rules.d/85-brltty.rules claims USB 1a86:7523 for a "
                                                  "braille display: at a plug-in brltty may take the adapter, and "
                                                  "its serial port goes away"_s}
                                   << 1;
    QTest::newRow("a getty enabled") << QStringList{u"getty"_s} << wide
                                     << QStringList{u"problem     console       serial-getty@ttyUSB0.service runs a "
                                                    "login prompt on ttyUSB0"_s,
                                                    fixColumn
                                                        + u"fix: sudo systemctl disable --now "
                                                          "serial-getty@ttyUSB0.service"_s}
                                     << 1;
    // One check reports two problems, since the kernel's output and the login prompt are separate
    // users of the port. The prompt's unit is generated at boot from the kernel's command line
    // instead of being enabled in /etc, so the remedy here is mask, where the row above has
    // disable.
    QTest::newRow("the kernel's console") << QStringList{u"console"_s} << wide
                                          << QStringList{u"problem     console       the kernel writes its console to "
                                                         "ttyUSB0 (console=ttyUSB0,115200n8 on its command line)"_s,
                                                         u"problem     console       serial-getty@ttyUSB0.service runs "
                                                         "a login prompt on ttyUSB0"_s,
                                                         fixColumn
                                                             + u"fix: sudo systemctl mask --now "
                                                               "serial-getty@ttyUSB0.service"_s}
                                          << 1;
    // Doctor never opens a port that another program holds.
    QTest::newRow("held by a service")
        << QStringList{u"service"_s} << wide
        << QStringList{u"problem     holders       ttyUSB0 is open in svxlink (PID 812)"_s,
                       fixColumn + u"fix: run 'sudo systemctl stop svxlink.service'"_s,
                       u"not checked board         not read: another program holds the port"_s}
        << 3;
    // The device's number decides, not the name a process opened it by; a process gone before its
    // name was read is not named.
    QTest::newRow("held by another name, a holder gone")
        << QStringList{u"other name"_s} << wide
        << QStringList{u"problem     holders       ttyUSB0 is open in sleep (PID 813)"_s,
                       fixColumn + u"fix: quit sleep (PID 813)"_s}
        << 3;
    // It holds the device for a client across the network: stopping it would cut off every remote user.
    QTest::newRow("held by ser2net for a client")
        << QStringList{u"ser2net"_s} << wide
        << QStringList{u"problem     holders       ttyUSB0 is open in ser2net (PID 815)"_s,
                       fixColumn
                           + u"fix: close the client that ser2net (PID 815) serves the port to over the network (a "
                             "window, a roipvoxctl or a terminal on another machine); stopping ser2net would cut off "
                             "every remote user"_s}
        << 3;
    // Both the product text and the link's name come from the device. The line break inside the
    // product must be escaped as well, or the rest of it would start a line of its own and could
    // pose as another check.
    QTest::newRow("an adapter's name that would drive the terminal")
        << QStringList{u"odd product"_s} << wide
        << QStringList{uR"(ok          driver        ch341-uart, USB 1a86:7523 (USB\x1b[2J\x0aSerial))"_s,
                       uR"(ok          port          PORT, by-id: /dev/serial/by-id/usb-\x1b]0;x\x07)"_s}
        << 0;
}

void tst_Ctl::doctorReadsTheSystemsFiles()
{
    QFETCH(QStringList, pieces);
    QFETCH(int, columns);
    QFETCH(QStringList, lines);
    QFETCH(int, exit);

    Ctl ctl;
    ctl.columns = columns;
    const QString node = ctl.board.portPath();
    FakeSystem system;
    system.adapter(node, true);
    // A udev database record: an S: line names a link below /dev, an E: line a property. The usual
    // record has two links, by-id and by-path, and the expected port line shows only the first.
    QByteArray record = pieces.contains(u"odd product"_s)
        ? "S:serial/by-id/usb-\x1b]0;x\x07\n"
        : "S:serial/by-id/usb-1a86_USB_Serial-if00-port0\nS:serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\n";
    if (pieces.contains(u"odd product"_s))
        system.write(u"sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/product"_s, "USB\x1b[2J\nSerial\n");
    if (pieces.contains(u"service"_s)) {
        system.link(u"proc/812/fd/3"_s, node);
        system.write(u"proc/812/comm"_s, "svxlink\n");
        // The _ba literal keeps its full length, zero bytes included. Passed as a plain C string,
        // the text would end at the first one, and the arguments would be lost.
        system.write(u"proc/812/cmdline"_s, "/usr/bin/svxlink\0--config\0/etc/svxlink.conf\0"_ba);
        // The cgroup names the systemd unit behind the process, which is where the fix "systemctl
        // stop svxlink.service" gets its name. Process 813 sits in a user's session scope instead,
        // so there the advice is to quit the program.
        system.write(u"proc/812/cgroup"_s, "0::/system.slice/svxlink.service\n");
    }
    if (pieces.contains(u"other name"_s)) {
        system.link(u"dev/serial/by-id/usb-board"_s, node);
        // The descriptor points to the by-id link inside the root and not to the node, so
        // comparing names would miss it. Both lead to the same device.
        system.link(u"proc/813/fd/4"_s, system.root.filePath(u"dev/serial/by-id/usb-board"_s));
        system.write(u"proc/813/comm"_s, "sleep\n");
        // Split in two on purpose: in one literal, \0 followed by 600 would be read as the octal
        // escape \060 and a 0, and the zero byte between the arguments would be gone.
        system.write(u"proc/813/cmdline"_s,
                     "sleep\0"
                     "600\0"_ba);
        system.write(u"proc/813/cgroup"_s, "0::/user.slice/user-1000.slice/session-3.scope\n");
        // A process with the port open but without comm, cmdline or cgroup, as one that ends while
        // it is being looked at. The expected lines name only 813.
        system.link(u"proc/814/fd/5"_s, node);
    }
    if (pieces.contains(u"ser2net"_s)) {
        system.link(u"proc/815/fd/7"_s, node);
        system.write(u"proc/815/comm"_s, "ser2net\n");
        system.write(u"proc/815/cmdline"_s, "/usr/sbin/ser2net\0-n\0"_ba);
        system.write(u"proc/815/cgroup"_s, "0::/system.slice/ser2net.service\n");
    }
    if (pieces.contains(u"ignored"_s))
        record += "E:ID_MM_DEVICE_IGNORE=1\n";
    // The file's name is "c" for a character device and its number, the real node's again, so it
    // is found the same way as the link in sys/dev/char. It is written after the pieces that may
    // have added to the record.
    system.write(u"run/udev/data/c"_s + FakeSystem::number(node), record);
    system.write(u"proc/1/comm"_s, "systemd\n");
    system.write(u"proc/cmdline"_s, "BOOT_IMAGE=/vmlinuz root=/dev/sda1 ro quiet\n");
    if (pieces.contains(u"modemmanager"_s))
        system.write(u"proc/612/comm"_s, "ModemManager\n");
    if (pieces.contains(u"brltty"_s)) {
        system.write(u"usr/lib/udev/rules.d/85-brltty.rules"_s,
                     "# Device: 1A86:7523\n"
                     "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n");
    }
    if (pieces.contains(u"getty"_s)) {
        system.link(u"etc/systemd/system/getty.target.wants/serial-getty@ttyUSB0.service"_s,
                    u"/usr/lib/systemd/system/serial-getty@.service"_s);
    }
    // Replaces the harmless command line written above, so this has to come after it.
    if (pieces.contains(u"console"_s)) {
        system.write(u"proc/cmdline"_s, "BOOT_IMAGE=/vmlinuz root=/dev/sda1 console=tty0 console=ttyUSB0,115200n8\n");
        system.link(u"run/systemd/generator/getty.target.wants/serial-getty@ttyUSB0.service"_s,
                    u"/usr/lib/systemd/system/serial-getty@.service"_s);
    }

    const Result result = ctl.run(ctl.onBoard({u"doctor"_s, u"--root"_s, system.root.path()}));
    QCOMPARE(result.exit, exit);
    const QStringList out = QString::fromUtf8(result.out).split(u'\n');
    for (QString line : lines) {
        // line is a copy made by the loop, so the row's own list stays as it was. It is used once
        // more below, where only its number of problem lines counts.
        line.replace(u"PORT"_s, node);
        QVERIFY2(out.contains(line), qPrintable(u"missing: %1\nin:\n%2"_s.arg(line, out.join(u'\n'))));
    }
    // Nothing else is called a problem: each piece shows in its own check only.
    QCOMPARE(out.filter(QRegularExpression(u"^problem "_s)).size(), lines.filter(QRegularExpression(u"^problem "_s)).size());
    QCOMPARE(ctl.board.received(), QByteArray()); // it only listens
}

void tst_Ctl::doctorTellsWhatTheBoardSaid_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QJsonObject>("data"); // what the board check carries besides its words
    QTest::addColumn<int>("exit");

    QTest::newRow("announced")
        << false << "ROIP VOX\r\n" + kSeparator + "0512003000010\r\nCW=1 PY2XX2\r\n" << u"ok"_s
        << u"announced: sensitivity 5, release_ms 1200, anti_loop_ms 300, roger_beep off, roger_tone 1, wave full, "
           "debug off, beacon on, callsign \"PY2XX\", beacon_interval_min 30"_s
        << jsonObject(R"({"settings": {"sensitivity": 5, "release_ms": 1200, "anti_loop_ms": 300,
                          "roger_beep": false, "roger_tone": 1, "wave": "full", "debug": false, "beacon": true,
                          "callsign": "PY2XX", "beacon_interval_min": 30}})")
        << 0;
    QTest::newRow("silent") << true << QByteArray() << u"problem"_s
                            << u"silent: nothing came within 2500 ms of opening the port"_s << QJsonObject() << 1;
    // The announcement's first bytes as a reader at 4800 baud would see them.
    QTest::newRow("noise at the wrong speed")
        << false << "\xFE\x9E\x06\x98\xE6\x00\x78\x80\xF8\xE0\x1E\x86\xE6\xE0\x66\x80\x18\x06"_ba
        << u"problem"_s
        << u"18 bytes came, but no announcement (first bytes: fe 9e 06 98 e6 00 78 80 f8 e0 1e 86 e6 e0 66 80): a line "
           "at another speed than the board's 9600 baud, another device, or a crossed cable"_s
        << jsonObject(R"({"received": 18, "first_bytes": "fe 9e 06 98 e6 00 78 80 f8 e0 1e 86 e6 e0 66 80"})") << 1;
}

// Looks at the board check in the JSON report and at the checks around it. For the noise, the
// report counts all 18 bytes but shows the first 16, so a long stream of rubbish stays readable.
void tst_Ctl::doctorTellsWhatTheBoardSaid()
{
    QFETCH(bool, silent);
    QFETCH(QByteArray, announcement);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(QJsonObject, data);
    QFETCH(int, exit);

    Ctl ctl;
    ctl.board.setSilent(silent);
    // The silent row has no announcement to set, and there the simulator is left as it is.
    if (!announcement.isEmpty())
        ctl.board.setAnnouncement(announcement);
    // An empty system: only the board can find a problem.
    QTemporaryDir root;
    const Result result = ctl.run(ctl.onBoard({u"doctor"_s, u"--json"_s, u"--root"_s, root.path()}));
    QCOMPARE(result.exit, exit);
    const QJsonObject report = jsonObject(result.out);
    QCOMPARE(report[u"exit"_s].toInt(), exit);
    // Stays empty if the report holds no board check, and the comparison of the status then fails,
    // so a missing check cannot slip through.
    QJsonObject board;
    for (const QJsonValue &check : report[u"checks"_s].toArray()) {
        if (check[u"check"_s] == u"board"_s)
            board = check.toObject();
        else
            QVERIFY2(check[u"status"_s] != u"problem"_s, qPrintable(check[u"message"_s].toString()));
    }
    QCOMPARE(board[u"status"_s].toString(), status);
    QCOMPARE(board[u"message"_s].toString(), message);
    // Compares only the keys that the row names, so settings, or the received bytes, are checked
    // where they are expected. The order of the keys plays no part.
    for (const QString &key : data.keys())
        QCOMPARE(board[key], data[key]);
    // A fix goes with every status here but ok. For ok the key must be there with the value null:
    // a missing key would be undefined, for which isNull is false.
    QCOMPARE(board[u"fix"_s].isNull(), status == u"ok"_s);
    QCOMPARE(ctl.board.received(), QByteArray()); // it only listens
}

void tst_Ctl::notASerialPort_data()
{
    QTest::addColumn<QString>("path"); // FOLDER and FILE stand for ones the test makes
    QTest::addColumn<QString>("message");

    QTest::newRow("a folder") << u"FOLDER"_s << u"FOLDER is a folder, not a serial port."_s;
    QTest::newRow("a file") << u"FILE"_s << u"FILE is a file, not a serial port."_s;
    QTest::newRow("/dev/null") << u"/dev/null"_s
                               << u"/dev/null exists but takes no serial line settings: it is not a serial port"_s;
}

void tst_Ctl::notASerialPort()
{
    QFETCH(QString, path);
    QFETCH(QString, message);

    QTemporaryDir folder;
    QTemporaryFile file;
    QVERIFY(file.open());
    // Goes over pointers so that the path and the message are both changed in place and end up
    // with the same name.
    for (QString *text : {&path, &message}) {
        text->replace(u"FOLDER"_s, folder.path());
        text->replace(u"FILE"_s, file.fileName());
    }
    Ctl ctl;
    const Result result = ctl.run({u"read"_s, u"-p"_s, path});
    QCOMPARE(result.exit, 3);
    QVERIFY2(result.err.startsWith(message), qPrintable(result.err));
    QVERIFY(result.err.contains(u"Name the board's port, such as ttyUSB0"_s));

    // Nothing that needs a serial port is called ok.
    QTemporaryDir root;
    const Result doctor = ctl.run({u"doctor"_s, u"-p"_s, path, u"--root"_s, root.path()});
    QCOMPARE(doctor.exit, 3);
    const QStringList out = QString::fromUtf8(doctor.out).split(u'\n');
    QVERIFY2(out.contains(u"problem     port          %1 is not a serial port"_s.arg(path)), doctor.out);
    QVERIFY2(out.contains(u"not checked permissions   not a serial port"_s), doctor.out);
    // Every check must hold back: an "ok" about permissions or a driver would suggest that the
    // path could be used after all.
    QVERIFY2(out.filter(QRegularExpression(u"^ok "_s)).isEmpty(), doctor.out);
}

void tst_Ctl::doctorOnAMissingPort_data()
{
    QTest::addColumn<QStringList>("ports"); // names listed; ttyS* are built-in UARTs
    QTest::addColumn<QString>("fix");

    QTest::newRow("an adapter and a built-in UART")
        << QStringList{u"ttyS0"_s, u"ttyUSB1"_s} << u"name one of the ports here: ttyUSB1"_s;
    QTest::newRow("only a built-in UART")
        << QStringList{u"ttyS0"_s}
        << u"no USB serial adapter is listed here: plug in the board's adapter, then look for it in 'sudo dmesg'; if "
           "it is not there, try another cable or USB socket"_s;
}

// A built-in UART is often the console: it is suggested no more than it is guessed.
void tst_Ctl::doctorOnAMissingPort()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, fix);

    Ctl ctl;
    ctl.columns = 300;
    ctl.ports.clear();
    for (const QString &name : ports)
        ctl.ports << portNamed(name, u"/dev/"_s + name);
    QTemporaryDir root;
    const Result result = ctl.run({u"doctor"_s, u"-p"_s, u"ttyNOPE7"_s, u"--root"_s, root.path()});
    QCOMPARE(result.exit, 3);
    // The port check comes first in the output, and its fix follows directly, so the start of the
    // text covers both.
    QVERIFY2(result.out.startsWith(u"problem     port          no such port: /dev/ttyNOPE7\n"
                                   "                          fix: %1\n"_s.arg(fix)
                                       .toUtf8()),
             result.out);
}

void tst_Ctl::doctorWithNoPortAtAll_data()
{
    QTest::addColumn<QStringList>("ports"); // names listed; ttyS* are built-in UARTs
    QTest::addColumn<QStringList>("pieces"); // of the made-up system
    QTest::addColumn<QStringList>("lines"); // expected among the output's
    QTest::addColumn<QString>("modemManager"); // the statuses of two checks that need no port
    QTest::addColumn<QString>("brltty");

    const QString fixColumn(26, u' ');
    // ModemManager can be seen without a port, but whether it concerns the adapter cannot, so it
    // gets a note and no fix. Checks about the port itself say "not checked", which keeps them
    // apart from a pass.
    QTest::newRow("nothing plugged in, ModemManager running")
        << QStringList{u"ttyS0"_s} << QStringList{u"modemmanager"_s}
        << QStringList{u"problem     port          no USB or Bluetooth serial port is plugged in"_s,
                       fixColumn
                           + u"fix: plug in the board's adapter, then look for it in 'sudo dmesg'; if it is not "
                             "there, try another cable or USB socket; a built-in serial port (ttyS0) is used only "
                             "when named with -p"_s,
                       u"note        modemmanager  ModemManager is running; with no port, nothing more is known"_s,
                       u"ok          brltty        brltty has taken no USB device that is plugged in"_s,
                       u"not checked driver        no port"_s,
                       u"not checked console       no port"_s,
                       u"not checked board         not read: no port"_s}
        << u"note"_s << u"ok"_s;
    // The USB device is there without its serial port, so the port check can give the cause, and
    // the brltty check refers to it instead of explaining it again.
    QTest::newRow("brltty took the adapter")
        << QStringList() << QStringList{u"brltty"_s}
        << QStringList{u"problem     port          no USB or Bluetooth serial port is plugged in; brltty's udev rule "
                       "/usr/lib/udev/rules.d/85-brltty.rules claims USB 1a86:7523 for a braille display: brltty "
                       "took the adapter right after it was plugged in, and its serial port went away"_s,
                       u"problem     brltty        brltty took USB 1a86:7523 at its plug-in "
                       "(/usr/lib/udev/rules.d/85-brltty.rules), as the port check says"_s,
                       u"ok          modemmanager  ModemManager is not running"_s}
        << u"ok"_s << u"problem"_s;
}

// No port named and none plugged in: the checklist all the same, as text and as JSON.
void tst_Ctl::doctorWithNoPortAtAll()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, lines);
    QFETCH(QString, modemManager);
    QFETCH(QString, brltty);

    FakeSystem system;
    system.write(u"proc/1/comm"_s, "systemd\n");
    if (pieces.contains(u"modemmanager"_s))
        system.write(u"proc/612/comm"_s, "ModemManager\n");
    if (pieces.contains(u"brltty"_s)) {
        system.adapter(QString(), false);
        system.write(u"usr/lib/udev/rules.d/85-brltty.rules"_s,
                     "# Device: 1A86:7523\n"
                     "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n");
    }
    Ctl ctl;
    ctl.columns = 300;
    ctl.ports.clear();
    for (const QString &name : ports)
        ctl.ports << portNamed(name, u"/dev/"_s + name);
    // The checks in the order they are reported. The text and the JSON must each hold exactly
    // these eight, so a new check has to be added here.
    const QStringList names{u"port"_s,         u"driver"_s, u"holders"_s, u"permissions"_s,
                            u"modemmanager"_s, u"brltty"_s, u"console"_s, u"board"_s};

    const Result result = ctl.run({u"doctor"_s, u"--root"_s, system.root.path()});
    QCOMPARE(result.exit, 3);
    QVERIFY2(result.err.startsWith(u"No USB or Bluetooth serial port found."_s), qPrintable(result.err));
    const QStringList out = QString::fromUtf8(result.out).split(u'\n');
    for (const QString &line : lines)
        QVERIFY2(out.contains(line), qPrintable(u"missing: %1\nin:\n%2"_s.arg(line, out.join(u'\n'))));
    QStringList checked;
    for (const QString &line : out) {
        // A line that starts with a blank is a fix, not a check. Otherwise the 12 characters of
        // the status are skipped and the first word taken: "not checked driver        no port"
        // gives "driver".
        if (!line.isEmpty() && !line.startsWith(u' '))
            checked << line.mid(12).section(u' ', 0, 0);
    }
    QCOMPARE(checked, names);

    const Result json = ctl.run({u"doctor"_s, u"--json"_s, u"--root"_s, system.root.path()});
    QCOMPARE(json.exit, 3);
    const QJsonObject report = jsonObject(json.out);
    // A default QJsonValue is null. The key has to be present, as a missing one would be undefined
    // and not equal to it.
    QCOMPARE(report[u"port"_s], QJsonValue());
    QCOMPARE(report[u"exit"_s].toInt(), 3);
    checked.clear();
    for (const QJsonValue &check : report[u"checks"_s].toArray()) {
        checked << check[u"check"_s].toString();
        if (check[u"check"_s] == u"modemmanager"_s)
            QCOMPARE(check[u"status"_s].toString(), modemManager);
        if (check[u"check"_s] == u"brltty"_s)
            QCOMPARE(check[u"status"_s].toString(), brltty);
        if (check[u"check"_s] == u"port"_s)
            QCOMPARE(check[u"status"_s].toString(), u"problem"_s);
    }
    QCOMPARE(checked, names);
}

// Across the network only the board's answer can be checked; this machine's port files say nothing.
void tst_Ctl::doctorOnANetworkPort()
{
    // A listener that never speaks: the kernel takes the connection, nobody answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    // Closes the listener on every way out, including a failed check, which returns from the
    // middle of the function.
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port number in address is still 0, so the kernel picks a free one, and getsockname
    // writes it back. It is in network byte order there, hence ntohs below.
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(listener, 4) == 0
            && ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const QString port = u"socket://127.0.0.1:%1"_s.arg(ntohs(address.sin_port));
    Ctl ctl;
    ctl.columns = 300;
    QTemporaryDir root;
    const Result result = ctl.run({u"doctor"_s, u"-p"_s, port, u"--root"_s, root.path()});
    // Exit 1 and not 3: the connection was made, so the port itself is in order, and the silent
    // board is the only problem.
    QCOMPARE(result.exit, 1);
    const QStringList out = QString::fromUtf8(result.out).split(u'\n');
    for (const QString &check :
         {u"port"_s, u"driver"_s, u"holders"_s, u"permissions"_s, u"modemmanager"_s, u"brltty"_s, u"console"_s}) {
        // The width of -14 pads the name on the right to the name column's size, so "port" is
        // followed by ten blanks.
        QVERIFY2(out.contains(u"not checked %1a network port"_s.arg(check, -14)), result.out);
    }
    QVERIFY2(out.contains(u"problem     board         silent: nothing came within 2500 ms of opening the port"_s),
             result.out);
}

void tst_Ctl::portsListsWhatTheSystemKnows()
{
    Ctl ctl;
    ctl.ports = {
        {u"ttyUSB0"_s, u"/dev/ttyUSB0"_s, u"FT232R USB UART"_s, u"FTDI"_s, 0x0403, 0x6001, u"A50285BI"_s},
        portNamed(u"ttyS4"_s, u"/dev/ttyS4"_s),
    };
    Result result = ctl.run({u"ports"_s});
    QCOMPARE(result.exit, 0);
    // Five fields separated by tabs, with "-" for what is not known, so a script can rely on their
    // number. The ids keep four hex digits, leading zero included: 0x0403 is 0403.
    QCOMPARE(result.out, "ttyUSB0\tFT232R USB UART\tFTDI\t0403:6001\tA50285BI\n"
                         "ttyS4\t-\t-\t-\t-\n"_ba);

    result = ctl.run({u"ports"_s, u"--json"_s});
    QCOMPARE(result.exit, 0);
    const QJsonArray ports = QJsonDocument::fromJson(result.out).array();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports[0].toObject(), jsonObject(R"({"name": "ttyUSB0", "path": "/dev/ttyUSB0",
                                                 "description": "FT232R USB UART", "manufacturer": "FTDI",
                                                 "vendor_id": "0403", "product_id": "6001",
                                                 "serial_number": "A50285BI"})"));
    // What is unknown is "-" in the text but null in the JSON, with the key still there.
    QCOMPARE(ports[1].toObject()[u"description"_s], QJsonValue());

    // What a device says of itself never drives the terminal.
    ctl.ports = {{u"ttyUSB1"_s, u"/dev/ttyUSB1"_s, u"UART\x1b[2J\nttyUSB9"_s, u"Maker\x07"_s, 0x1a86, 0x7523, {}}};
    result = ctl.run({u"ports"_s});
    QCOMPARE(result.exit, 0);
    // The line break inside the description is escaped too. Printed as it is, it would add a line
    // that looks like a port called ttyUSB9.
    QCOMPARE(result.out, "ttyUSB1\tUART\\x1b[2J\\x0attyUSB9\tMaker\\x07\t1a86:7523\t-\n"_ba);
}

void tst_Ctl::helpAndVersion()
{
    Ctl ctl;
    Result result = ctl.run({u"--version"_s});
    QCOMPARE(result.exit, 0);
    QCOMPARE(result.out, "roipvoxctl " ROIPVOX_VERSION "\n"_ba);
    for (const QString &command : {u"ports"_s, u"read"_s, u"write"_s, u"monitor"_s, u"doctor"_s}) {
        result = ctl.run({command, u"--help"_s});
        QCOMPARE(result.exit, 0);
        QVERIFY2(result.out.startsWith("Usage: roipvoxctl " + command.toUtf8() + " [options]\n"), result.out);
    }
    // Any help option prints help and touches nothing, wherever it stands.
    result = ctl.run(ctl.onBoard({u"write"_s, u"--sensitivity"_s, u"12"_s, u"--help-all"_s}));
    QCOMPARE(result.exit, 0);
    QVERIFY2(result.out.startsWith("Usage: roipvoxctl write [options]\n"), result.out);
    QTest::qWait(50);
    QVERIFY(!ctl.everOpened());
    result = ctl.run({});
    QCOMPARE(result.exit, 2);
    QVERIFY(result.err.contains(u"Try 'roipvoxctl --help'"_s));
    // Covers all the runs above, as the counter belongs to the one Ctl they share: neither help,
    // nor the version, nor a command line without a command asks for the ports.
    QCOMPARE(ctl.listings, 0);
}

void tst_Ctl::helpFitsTheTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("columns");

    for (const int columns : {50, 100}) {
        QTest::addRow("top level, %d columns", columns) << QStringList{u"--help"_s} << columns;
        QTest::addRow("write, %d columns", columns) << QStringList{u"write"_s, u"--help"_s} << columns;
        QTest::addRow("monitor, %d columns", columns) << QStringList{u"monitor"_s, u"--help"_s} << columns;
    }
}

void tst_Ctl::helpFitsTheTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, columns);

    Ctl ctl;
    // Run before a width is set. It serves as the reference for the words only, not for the
    // layout.
    const QByteArray wide = ctl.run(arguments).out;
    ctl.columns = columns;
    const Result result = ctl.run(arguments);
    QCOMPARE(result.exit, 0);
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n');
    // A word longer than its column stands alone on its line, whole.
    for (const QString &line : lines)
        QVERIFY2(line.size() < columns || !line.trimmed().contains(u' '), qPrintable(line));
    // The same words in the same order, only laid out anew; a description stays in its column.
    const auto words = [](const QByteArray &text) { return QString::fromUtf8(text).simplified(); };
    // simplified turns every run of blanks and line breaks into one blank, so the texts are equal
    // only if no word was lost, repeated, split or moved by the wrapping.
    QCOMPARE(words(result.out), words(wide));
    if (arguments.size() > 1) {
        qsizetype at = 0;
        // The loop stops one line early, so the line after the one found can be read below. If the
        // option is missing, the text is not found either, and the check on column fails.
        while (at + 1 < lines.size() && !lines[at].startsWith(u"  -p, --port"_s))
            ++at;
        const qsizetype column = lines[at].indexOf(u"The board"_s);
        QVERIFY(column > 0);
        // The description of --port must go on to a second line at both widths. That line has to
        // be blank up to the column and start its text exactly there.
        QVERIFY2(lines[at + 1].left(column).trimmed().isEmpty() && !lines[at + 1].at(column).isSpace(),
                 qPrintable(lines[at + 1]));
    }
}

void tst_Ctl::completionAsksQuietly_data()
{
    QTest::addColumn<QStringList>("arguments"); // after __complete
    QTest::addColumn<int>("exit");
    QTest::addColumn<QByteArray>("out");

    QByteArray options;
    // Built from the same table the program uses, so a new setting is expected here without a
    // change to the row. The length is passed along because the option's text is taken as a
    // pointer and a size, not as a C string.
    for (const protocol::Field &field : protocol::kFields)
        options += "--" + QByteArray(field.option.data(), qsizetype(field.option.size())) + '\n';
    QTest::newRow("every setting's option") << QStringList{u"options"_s} << 0 << options;
    QTest::newRow("flag") << QStringList{u"values"_s, u"--beacon"_s} << 0 << "on\noff\n"_ba;
    QTest::newRow("named choice") << QStringList{u"values"_s, u"--wave"_s} << 0 << "half\nfull\n"_ba;
    QTest::newRow("numbered choice") << QStringList{u"values"_s, u"--beacon-interval"_s} << 0
                                     << "10\n20\n30\n60\n80\n"_ba;
    QTest::newRow("tone: a short range") << QStringList{u"values"_s, u"--roger-tone"_s} << 0
                                         << "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"_ba;
    // Sensitivity runs from 5 to 25, which makes 21 values, too many to be offered, whereas the
    // ten tones are listed. The exit code is still 0: the question was understood and there is
    // simply nothing to suggest.
    QTest::newRow("number: 21 values") << QStringList{u"values"_s, u"--sensitivity"_s} << 0 << QByteArray();
    QTest::newRow("number: a long range") << QStringList{u"values"_s, u"--release-ms"_s} << 0 << QByteArray();
    QTest::newRow("text") << QStringList{u"values"_s, u"--callsign"_s} << 0 << QByteArray();
    // An existing option, but no setting, so it counts as a wrong question with exit 2. The rows
    // that follow are as strict about the spelling: the dashes are needed, and a profile's key
    // with underscores is not an option.
    QTest::newRow("an option that sets nothing") << QStringList{u"values"_s, u"--dry-run"_s} << 2 << QByteArray();
    QTest::newRow("a setting without its dashes") << QStringList{u"values"_s, u"wave"_s} << 2 << QByteArray();
    QTest::newRow("a profile's key") << QStringList{u"values"_s, u"--beacon_interval_min"_s} << 2 << QByteArray();
    QTest::newRow("no option") << QStringList{u"values"_s} << 2 << QByteArray();
    QTest::newRow("two options") << QStringList{u"values"_s, u"--wave"_s, u"--debug"_s} << 2 << QByteArray();
    QTest::newRow("nothing asked") << QStringList{} << 2 << QByteArray();
    QTest::newRow("unknown question") << QStringList{u"ports"_s} << 2 << QByteArray();
}

// The completion asks at every Tab: it never lists or opens a port, and never writes to the
// terminal's standard error.
void tst_Ctl::completionAsksQuietly()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QByteArray, out);

    Ctl ctl;
    const Result result = ctl.run(QStringList{u"__complete"_s} + arguments);
    QCOMPARE(result.exit, exit);
    QCOMPARE(result.out, out);
    // Empty for the rows with exit 2 as well: a message would land in the middle of the line the
    // user is typing, so the exit code alone tells of the mistake.
    QCOMPARE(result.err, QString());
    QCOMPARE(ctl.listings, 0);
    QVERIFY(!ctl.everOpened());
}

QTEST_GUILESS_MAIN(tst_Ctl)
#include "tst_ctl.moc"
