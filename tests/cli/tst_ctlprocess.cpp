// roipvoxctl as its own process: what only a whole program shows (signals, its standard output,
// the libraries it loads). Every port is named with -p, so the machine's ports are never listed.
#include "boardsimulator.h"
#include "platform/serialport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Starts the monitor on the board's port and waits until it listens: it says so once the port is
// open and emptied of what came before.
bool startMonitor(QProcess &ctl, const BoardSimulator &board, const QStringList &extra = {})
{
    ctl.start(QStringLiteral(ROIPVOXCTL), QStringList{u"monitor"_s, u"-p"_s, board.portPath()} + extra);
    QByteArray said;
    return ctl.waitForStarted(5000) && QTest::qWaitFor([&] {
               said += ctl.readAllStandardError();
               return said.contains("Monitoring");
           }, 5000);
}

} // namespace

class tst_CtlProcess : public QObject
{
    Q_OBJECT

private slots:
    void monitorCopiesEveryByteUntilStopped_data();
    void monitorCopiesEveryByteUntilStopped();
    void monitorTimestampsEachLine();
    void monitorEndsWhenTheDeviceGoesAway();
    void monitorFollowsTheDeviceBack();
    void signalsNeverLeaveHalfAWrite_data();
    void signalsNeverLeaveHalfAWrite();
    void loadsNoDesktopLibrary();
};

void tst_CtlProcess::monitorCopiesEveryByteUntilStopped_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_CtlProcess::monitorCopiesEveryByteUntilStopped()
{
    QFETCH(int, signal);

    BoardSimulator board;
    board.setSilent(true);
    QByteArray chunk;
    for (int value = 0; value < 256; ++value)
        chunk += char(value);
    chunk += "\r\nPTT ON\r\n\xC2\xA7\n";
    QProcess ctl;
    QVERIFY(startMonitor(ctl, board));
    board.startStreaming(chunk, 20);
    QTRY_VERIFY_WITH_TIMEOUT(ctl.bytesAvailable() >= 3 * chunk.size(), 5000);
    board.stopStreaming();
    QTest::qWait(100);

    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 0);
    const QByteArray out = ctl.readAllStandardOutput();
    QCOMPARE(out.size() % chunk.size(), 0);
    QCOMPARE(out, chunk.repeated(out.size() / chunk.size()));
    QCOMPARE(board.received(), QByteArray()); // it only listens

    // The line was let go: the next program opens it.
    QTRY_VERIFY(!board.isOpenByProgram());
    platform::SerialPort next;
    next.setDevice(board.portPath());
    next.open();
    QVERIFY(next.Active());
}

void tst_CtlProcess::monitorTimestampsEachLine()
{
    BoardSimulator board;
    board.setSilent(true);
    QProcess ctl;
    QVERIFY(startMonitor(ctl, board, {u"--timestamps"_s}));
    const auto outputHas = [&](const QByteArray &text) { return ctl.peek(1 << 16).contains(text); };
    board.send("VOX ON\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(outputHas("VOX ON\r\n"), 5000);
    board.send("VOX "); // a line that arrives in two pieces gets one stamp
    QTRY_VERIFY_WITH_TIMEOUT(outputHas("VOX "), 5000);
    board.send("OFF\r\n");
    // Lines may end with CR alone, or LF alone, as the window's memo reads them.
    board.send("A=1\rB=2\rC=3\n");
    QTRY_VERIFY_WITH_TIMEOUT(outputHas("C=3\n"), 5000);
    ::kill(pid_t(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);

    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    const QString stamp = u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "_s;
    const QRegularExpression expected(u"^%1VOX ON\r\n%1VOX OFF\r\n%1A=1\r%1B=2\r%1C=3\n$"_s.arg(stamp));
    QVERIFY2(out.contains(expected), qPrintable(out));
}

void tst_CtlProcess::monitorEndsWhenTheDeviceGoesAway()
{
    BoardSimulator board;
    board.setSilent(true);
    QProcess ctl;
    QVERIFY(startMonitor(ctl, board));
    board.send("last words\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.bytesAvailable() > 0, 5000);
    board.hangUp();
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 1);
    QCOMPARE(ctl.readAllStandardOutput(), "last words\n"_ba);
    QVERIFY2(ctl.readAllStandardError().contains("went away"), "no word of the lost device");
}

void tst_CtlProcess::monitorFollowsTheDeviceBack()
{
    // A link that names the adapter, as /dev/serial/by-id/... does; the adapter is pulled, and a
    // new one (the same, plugged in again) comes back under the link.
    QTemporaryDir folder;
    const QString link = folder.filePath(u"usb-board-if00"_s);
    auto first = std::make_unique<BoardSimulator>();
    first->setSilent(true);
    QVERIFY(QFile::link(first->portPath(), link));
    QProcess ctl;
    ctl.start(QStringLiteral(ROIPVOXCTL), {u"monitor"_s, u"--follow"_s, u"-p"_s, link});
    QVERIFY(ctl.waitForStarted(5000));
    QByteArray err;
    const auto said = [&](const QByteArray &text) {
        err += ctl.readAllStandardError();
        return err.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(said("Monitoring"), 5000);
    first->send("before\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.peek(1024).contains("before\n"), 5000);

    first.reset(); // pulled out
    QTRY_VERIFY_WITH_TIMEOUT(said("went away; waiting for it to come back."), 5000);
    QFile::remove(link);
    BoardSimulator second;
    second.setSilent(true);
    QVERIFY(QFile::link(second.portPath(), link));
    QTRY_VERIFY_WITH_TIMEOUT(said("is back."), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(second.isOpenByProgram(), 5000);
    second.send("after\n");
    QTRY_VERIFY_WITH_TIMEOUT(ctl.peek(1024).contains("after\n"), 5000);

    ::kill(pid_t(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(5000));
    QCOMPARE(ctl.exitCode(), 0);
    QCOMPARE(ctl.readAllStandardOutput(), "before\nafter\n"_ba); // the bytes stay as they came
    const QRegularExpression stamped(u"\\d{4}-\\d\\d-\\d\\dT[0-9:.]+\\S* \\S+ went away"_s);
    QVERIFY2(QString::fromUtf8(err).contains(stamped), err.constData());
}

void tst_CtlProcess::signalsNeverLeaveHalfAWrite_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("sendAfter"); // once the board heard this much
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("terminalGone"); // standard error closed first, as after a dropped SSH session
    QTest::addColumn<bool>("duringCheck"); // once the line opened again after that, to read the board back
    QTest::addColumn<QByteArray>("received"); // all the board hears on the last line it had open
    QTest::addColumn<QString>("said");

    const QByteArray settings = "1212003000010", beacon = "0      0";
    QTest::newRow("Ctrl-C during the read") << SIGINT << QByteArray() << 1 << false << false << QByteArray()
                                            << u"Stopped while reading"_s;
    QTest::newRow("SIGTERM after the wake-up") << SIGTERM << "*"_ba << 1 << false << false << "*"_ba
                                               << u"Stopped before the settings were sent: nothing was written"_s;
    QTest::newRow("Ctrl-C after the settings: finished")
        << SIGINT << "*" + settings << 1 << false << false << "*" + settings + beacon << u"The write finished"_s;
    QTest::newRow("SIGHUP with the terminal gone: finished")
        << SIGHUP << "*" + settings << 1 << true << false << "*" + settings + beacon << QString();
    QTest::newRow("Ctrl-C twice: at once") << SIGINT << "*" + settings << 2 << false << false << "*" + settings
                                           << u"Stopped at once after the settings text, before the beacon"_s;
    // The board heard the whole write before the line opened again; reading back sends nothing.
    QTest::newRow("SIGTERM while reading it back")
        << SIGTERM << "*" + settings + beacon << 1 << false << true << QByteArray()
        << u"The board took the settings, but could not be read back to check them."_s;
}

void tst_CtlProcess::signalsNeverLeaveHalfAWrite()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, sendAfter);
    QFETCH(int, count);
    QFETCH(bool, terminalGone);
    QFETCH(bool, duringCheck);
    QFETCH(QByteArray, received);
    QFETCH(QString, said);

    BoardSimulator board;
    // A read waits for the announcement long enough for a signal to land inside it.
    board.setAnnouncementDelayMs(sendAfter.isEmpty() || duringCheck ? 1500 : 100);
    QProcess ctl;
    ctl.start(QStringLiteral(ROIPVOXCTL), {u"write"_s, u"-p"_s, board.portPath(), u"--sensitivity"_s, u"12"_s});
    QVERIFY(ctl.waitForStarted(5000));
    if (terminalGone)
        ctl.closeReadChannel(QProcess::StandardError);
    if (sendAfter.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram(), 5000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(board.received() == sendAfter, 15000);
    if (duringCheck) {
        const auto written = board.openedAt();
        QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram() && board.openedAt() != written, 10000);
    }
    for (int i = 0; i < count; ++i) {
        ::kill(pid_t(ctl.processId()), signal);
        if (i + 1 < count)
            QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ctl.state(), QProcess::NotRunning, 15000);
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 128 + signal);
    QCOMPARE(board.received(), received);
    QTRY_VERIFY(!board.isOpenByProgram()); // the port was let go
    if (!said.isEmpty()) {
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QVERIFY2(err.contains(said), qPrintable(err));
        QVERIFY2(!duringCheck || !err.contains(u"othing was written"_s), qPrintable(err));
    }
}

void tst_CtlProcess::loadsNoDesktopLibrary()
{
    QProcess ldd;
    ldd.start(u"ldd"_s, {QStringLiteral(ROIPVOXCTL)});
    QVERIFY(ldd.waitForFinished(10000));
    QCOMPARE(ldd.exitCode(), 0);
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains(u"libQt6Core"_s) && libraries.contains(u"libQt6SerialPort"_s), qPrintable(libraries));
    const QRegularExpression desktop(u"libQt6(Gui|Widgets|DBus)|libX11|libxcb|libGL|libEGL|libwayland"_s);
    QVERIFY2(!libraries.contains(desktop), qPrintable(libraries));
}

QTEST_GUILESS_MAIN(tst_CtlProcess)
#include "tst_ctlprocess.moc"
