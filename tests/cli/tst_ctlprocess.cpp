// roipvoxctl as its own process: what only a whole program shows (signals, its standard output,
// the libraries it loads). Every port is named with -p, so the machine's ports are never listed.
#include "boardsimulator.h"
#include "platform/serialport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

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
