// The window as its own program, on an X display of its own with no window manager (Xvfb): what
// only a whole program shows, how it ends on a signal or a window manager's close. Its port is
// given with --port, so the machine's ports are never opened; a hand helper clicks and closes.
#include "boardsimulator.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Interface ROIP / Contr VOX"_s;
// The middles of "1.Ler" and "2.Gravar": the form's places, the screen unscaled.
const QStringList kReadButton{u"149"_s, u"44"_s};
const QStringList kWriteButton{u"206"_s, u"44"_s};
const QByteArray kSettings = "1515002500010";
const QByteArray kBeacon = "1 AB1CD2";
constexpr int kStepMs = 10000; // generous: a write takes about 6 s

} // namespace

class tst_WindowProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endsWithoutHalfAWrite_data();
    void endsWithoutHalfAWrite();

private:
    bool hand(const QStringList &arguments);

    QProcess m_display;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

void tst_WindowProcess::initTestCase()
{
    // The server picks a free display itself and says which.
    m_display.start(QStringLiteral(XVFB),
                    {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"800x600x24"_s, u"-nolisten"_s, u"tcp"_s});
    QVERIFY(m_display.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_display.canReadLine(), 10000);
    const QString number = QString::fromLatin1(m_display.readLine().trimmed());
    QVERIFY2(!number.isEmpty(), "Xvfb named no display");
    m_environment.insert(u"DISPLAY"_s, u":"_s + number);
    m_environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    m_environment.insert(u"QT_ENABLE_HIGHDPI_SCALING"_s, u"0"_s);
    m_environment.insert(u"LANGUAGE"_s, u"pt"_s);
    m_environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    // No session bus runs here: libdbus would try to start one (and leak doing so, which the
    // sanitized build reports as a failed exit).
    m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"disabled:"_s);
}

void tst_WindowProcess::cleanupTestCase()
{
    m_display.terminate();
    QVERIFY(m_display.waitForFinished(10000));
}

bool tst_WindowProcess::hand(const QStringList &arguments)
{
    QProcess helper;
    helper.setProcessEnvironment(m_environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(WINDOWHAND), arguments);
    return helper.waitForFinished(15000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

void tst_WindowProcess::endsWithoutHalfAWrite_data()
{
    QTest::addColumn<QString>("request"); // a signal's name, or "close" for the window manager's
    QTest::addColumn<bool>("write"); // the request comes during a write, else after a read
    QTest::addColumn<QByteArray>("heard"); // once the board heard this much of the write
    QTest::addColumn<QByteArray>("received"); // all the board hears from the write

    const QByteArray all = "*" + kSettings + kBeacon;
    QTest::newRow("SIGHUP before the wake-up: at once") << u"SIGHUP"_s << true << QByteArray() << QByteArray();
    QTest::newRow("SIGTERM after the wake-up: at once") << u"SIGTERM"_s << true << "*"_ba << "*"_ba;
    QTest::newRow("close after the wake-up: at once") << u"close"_s << true << "*"_ba << "*"_ba;
    QTest::newRow("SIGTERM after the settings: finished") << u"SIGTERM"_s << true << "*" + kSettings << all;
    QTest::newRow("SIGHUP after the settings: finished") << u"SIGHUP"_s << true << "*" + kSettings << all;
    QTest::newRow("close after the settings: finished") << u"close"_s << true << "*" + kSettings << all;
    QTest::newRow("close with no write: at once") << u"close"_s << false << QByteArray() << QByteArray();
}

void tst_WindowProcess::endsWithoutHalfAWrite()
{
    QFETCH(QString, request);
    QFETCH(bool, write);
    QFETCH(QByteArray, heard);
    QFETCH(QByteArray, received);

    BoardSimulator board;
    board.setStoredSettings(kSettings);
    board.setStoredBeacon(kBeacon);
    QProcess window;
    window.setProcessEnvironment(m_environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QStringLiteral(ROIPVOX), {u"--port"_s, board.portPath()});
    QVERIFY(window.waitForStarted(5000));

    // A read first: it enables "2.Gravar" and gives the window the board's settings to write back.
    QVERIFY(hand(QStringList{u"click"_s, kTitle} + kReadButton));
    QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram(), kStepMs);
    QTRY_VERIFY_WITH_TIMEOUT(!board.isOpenByProgram(), kStepMs);
    if (write) {
        QVERIFY(hand(QStringList{u"click"_s, kTitle} + kWriteButton));
        QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram() && board.received() == heard, kStepMs);
    }

    if (request == u"close"_s)
        QVERIFY(hand({u"close"_s, kTitle}));
    else
        ::kill(pid_t(window.processId()), request == u"SIGTERM"_s ? SIGTERM : SIGHUP);
    QTRY_COMPARE_WITH_TIMEOUT(window.state(), QProcess::NotRunning, kStepMs);
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
    QCOMPARE(board.received(), received);
    QTRY_VERIFY(!board.isOpenByProgram()); // the port was let go
}

QTEST_GUILESS_MAIN(tst_WindowProcess)
#include "tst_windowprocess.moc"
