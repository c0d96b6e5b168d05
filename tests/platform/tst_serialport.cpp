#include "platform/serialport.h"

#include "boardsimulator.h"
#include "peer.h"

#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const platform::SerialError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// What the program would read over a while: bytes arrive in pieces.
QByteArray readFor(platform::SerialPort &port, int ms)
{
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(10);
        all += port.readAvailable();
    }
    return all;
}

} // namespace

class tst_SerialPort : public QObject
{
    Q_OBJECT

private slots:
    void failedOpen_data();
    void failedOpen();
    void readOnClosedPort();
    void openDiscardsWhatCameBefore();
    void openTwiceKeepsTheFirstDevice();
    void bytesPassUnchanged();
    void closeEndsTheSession();
    void secondOpenerIsRefused();
    void deviceGoneIsNotReported();
    void failedWriteLosesTheLine();
    void writeIsToldWhenTheLineTookIt();
    void aFloodingPeerIsSlowedNotKept();
};

void tst_SerialPort::failedOpen_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");

    QTest::newRow("single space") << u" "_s << u"Could not open device  "_s;
    QTest::newRow("empty name") << u""_s << u"Could not open device "_s;
    QTest::newRow("missing path") << u"/nonexistent/ttyUSB9"_s << u"Could not open device /nonexistent/ttyUSB9"_s;
    QTest::newRow("name under /dev") << u"ttyNOPE7"_s << u"Could not open device /dev/ttyNOPE7"_s;
}

void tst_SerialPort::failedOpen()
{
    QFETCH(QString, device);
    QFETCH(QString, message);

    platform::SerialPort port;
    port.setDevice(device);
    QCOMPARE(errorOf([&] { port.open(); }), message);
    QVERIFY(!port.Active());
}

void tst_SerialPort::readOnClosedPort()
{
    platform::SerialPort port;
    QCOMPARE(errorOf([&] { port.readAvailable(); }), u"ComPort error: can not read from a closed port."_s);
    port.close(); // closing a closed port does nothing
    port.write("x"); // neither does writing to it
    QVERIFY(!port.Active());
}

void tst_SerialPort::openDiscardsWhatCameBefore()
{
    BoardSimulator board;
    board.setSilent(true);
    board.send("stale bytes");
    platform::SerialPort port;
    port.setDevice(board.portPath());
    port.open();
    QVERIFY(port.Active());
    QCOMPARE(readFor(port, 100), QByteArray());
    board.send("fresh");
    QCOMPARE(readFor(port, 100), "fresh"_ba);
}

void tst_SerialPort::openTwiceKeepsTheFirstDevice()
{
    BoardSimulator board;
    board.setSilent(true);
    platform::SerialPort port;
    port.setDevice(board.portPath());
    port.open();
    port.setDevice(u"/nonexistent/ttyUSB9"_s);
    QCOMPARE(errorOf([&] { port.open(); }), QString());
    QVERIFY(port.Active());
    port.write("still here");
    QTRY_COMPARE(board.received(), "still here"_ba);
}

void tst_SerialPort::bytesPassUnchanged()
{
    BoardSimulator board;
    board.setSilent(true);
    board.setAcknowledgement({}); // the "*" and what follows it must not draw replies here
    board.setBeaconReply({});
    platform::SerialPort port;
    port.setDevice(board.portPath());
    port.open();
    QTRY_VERIFY(board.isOpenByProgram());

    const QByteArray everyByte = [] {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        return all;
    }();
    port.write(everyByte);
    QTRY_COMPARE(board.received(), everyByte);
    board.send(everyByte);
    QCOMPARE(readFor(port, 200), everyByte);
}

void tst_SerialPort::closeEndsTheSession()
{
    BoardSimulator board;
    board.setSilent(true);
    platform::SerialPort port;
    port.setDevice(board.portPath());
    port.open();
    QTRY_VERIFY(board.isOpenByProgram());
    port.close();
    QVERIFY(!port.Active());
    QTRY_VERIFY(!board.isOpenByProgram());
    QCOMPARE(errorOf([&] { port.readAvailable(); }), u"ComPort error: can not read from a closed port."_s);

    // And opens again afterwards, with a clean slate.
    board.send("while closed");
    port.open();
    QVERIFY(port.Active());
    QCOMPARE(readFor(port, 100), QByteArray());
}

void tst_SerialPort::secondOpenerIsRefused()
{
    BoardSimulator board;
    board.setSilent(true);
    platform::SerialPort first;
    platform::SerialPort second;
    first.setDevice(board.portPath());
    second.setDevice(board.portPath());
    first.open();
    QCOMPARE(errorOf([&] { second.open(); }), u"Could not open device "_s + board.portPath());
    QVERIFY(!second.Active());
    first.close();
    second.open();
    QVERIFY(second.Active());
}

namespace {

double processCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1e3 + used.tv_nsec / 1e6;
}

} // namespace

void tst_SerialPort::deviceGoneIsNotReported()
{
    auto board = std::make_unique<BoardSimulator>();
    board->setSilent(true);
    platform::SerialPort port;
    port.setDevice(board->portPath());
    port.open();
    QTRY_VERIFY(board->isOpenByProgram());
    board->hangUp();
    QVERIFY(port.Active());
    QCOMPARE(readFor(port, 200), QByteArray());
    // A dead line must not keep the program busy while the port stays open (a spinning
    // notifier uses a whole core; a quiet port next to nothing).
    const double cpuBefore = processCpuMs();
    QTest::qWait(1000);
    const double busyMs = processCpuMs() - cpuBefore;
    QVERIFY2(busyMs < 500, qPrintable(u"%1 ms of CPU in one idle second"_s.arg(busyMs)));
    QCOMPARE(errorOf([&] { port.write("nobody listens"); }), QString());
    QVERIFY(port.Active());
    port.close();
    QVERIFY(!port.Active());
}

// A write returns at once; one the line cannot take ends as a failed write and a lost line, told
// once, and nothing after it goes.
void tst_SerialPort::failedWriteLosesTheLine()
{
    auto board = std::make_unique<BoardSimulator>();
    board->setSilent(true);
    platform::SerialPort port;
    port.setDevice(board->portPath());
    port.open();
    QTRY_VERIFY(board->isOpenByProgram());
    QSignalSpy lost(&port, &platform::SerialPort::lineLost);
    QSignalSpy written(&port, &platform::SerialPort::written);
    board->hangUp();

    QVERIFY(port.write("0512003000010"));
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.at(0).at(0).toBool(), false);
    QVERIFY(port.isLineLost());
    QVERIFY(port.Active()); // until the program closes it
    QVERIFY(!port.write("0      0"));
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 1);
    QCOMPARE(written.count(), 1);
    port.close();
    QVERIFY(!port.write("x")); // a closed port takes nothing
}

// A write the line took is told once it all went, from the event loop.
void tst_SerialPort::writeIsToldWhenTheLineTookIt()
{
    BoardSimulator board;
    board.setSilent(true);
    platform::SerialPort port;
    port.setDevice(board.portPath());
    port.open();
    QSignalSpy written(&port, &platform::SerialPort::written);
    QVERIFY(port.write("0512003000010"));
    QCOMPARE(written.count(), 0);
    QTRY_COMPARE(written.count(), 1);
    QCOMPARE(written.at(0).at(0).toBool(), true);
    QTRY_COMPARE(board.received(), QByteArray("0512003000010"));
    port.close();
}

// A network peer is not bound by a board's 9600 baud: what it sends waits at the peer, not in our
// memory, until it is read, and reading it lets the peer go on.
void tst_SerialPort::aFloodingPeerIsSlowedNotKept()
{
    Peer peer(Peer::Behaviour::Stream);
    QVERIFY(peer.isValid());
    platform::SerialPort port;
    port.setDevice(u"socket://127.0.0.1:%1"_s.arg(peer.port()));
    try {
        port.open();
    } catch (const platform::SerialError &error) {
        if (error.reason() == platform::SerialError::Reason::Unsupported)
            QSKIP("this build has no network ports");
        QFAIL(error.what());
    }
    // Without a bound the peer is never held up: it reaches its limit of 256 MB at loopback speed.
    QTRY_VERIFY_WITH_TIMEOUT(peer.stalled() || peer.sent() >= Peer::kStreamLimit, 60000);
    QVERIFY2(peer.sent() < 64 * 1024 * 1024, qPrintable(u"%1 bytes sent"_s.arg(peer.sent())));
    const qint64 held = peer.sent();

    QByteArray taken;
    QTRY_VERIFY_WITH_TIMEOUT((taken += port.readAvailable(), peer.sent() > held + 4 * 1024 * 1024), 30000);
    QVERIFY(taken.startsWith("0123456789abcdef0123456789abcdef"));
    port.close();
}

QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_serialport.moc"
