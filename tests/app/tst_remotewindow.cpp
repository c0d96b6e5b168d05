// The window reaching a board served over the network: the port named as --port names it, behind
// Debian's ser2net on 127.0.0.1.
#include "app/Unit1.h"

#include "boardsimulator.h"
#include "control.h"
#include "fakeportlister.h"
#include "messageboxcatcher.h"
#include "ser2net.h"

#include "platform/extraports.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

class tst_RemoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(u"Interface ROIP / Controladora VOX"_s); }
    void readsABoardOverRfc2217();
    void staysResponsiveWhileAHostDoesNotAnswer_data();
    void staysResponsiveWhileAHostDoesNotAnswer();
};

void tst_RemoteWindow::readsABoardOverRfc2217()
{
    BoardSimulator board;
    board.setStoredSettings("2520005001911");
    board.setStoredBeacon("1 AB1CD2");
    Ser2Net server(board.portPath());
    QVERIFY2(server.start(), qPrintable(server.error()));
    const QString url = server.rfc2217Url();

    // As main.cpp builds it from --port: the system's ports, then the ones named.
    auto system = std::make_unique<FakePortLister>(std::make_shared<FakePorts>("ttyUSB0"));
    Tfrm frm(std::make_unique<platform::ExtraPortsLister>(std::move(system), QStringList{url}));
    MessageBoxCatcher boxes;
    frm.selectPort(url);
    frm.show();

    auto *selector = control<QComboBox>(frm, "cmbSerial");
    QVERIFY(selector->findText(url) >= 0);
    QCOMPARE(selector->currentText(), url);
    auto *read = control<QPushButton>(frm, "Button2");
    QTest::mouseClick(read, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(board.isOpenByProgram(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled() && !board.isOpenByProgram(), 9000);

    QCOMPARE(QByteArray::fromStdString(frm.montarConfig()), "2520005001911"_ba);
    QCOMPARE(QByteArray::fromStdString(frm.montarCW()), "1 AB1CD2"_ba);
    QCOMPARE(boxes.texts, QStringList());
}

void tst_RemoteWindow::staysResponsiveWhileAHostDoesNotAnswer_data()
{
    QTest::addColumn<bool>("nameServerSilent");
    QTest::addColumn<QString>("said");
    QTest::newRow("host silent") << false << u"did not answer"_s;
    // Run apart, in namespaces of its own with a name server that never answers (silentdns).
    QTest::newRow("name server silent") << true << u"board.example could not be looked up"_s;
}

void tst_RemoteWindow::staysResponsiveWhileAHostDoesNotAnswer()
{
    QFETCH(bool, nameServerSilent);
    QFETCH(QString, said);

    if (nameServerSilent && qEnvironmentVariableIsEmpty("ROIPVOX_SILENT_NAME_SERVER"))
        QSKIP("needs a name server that never answers: ctest runs it as tst_remotewindow_lookup");
    SilentHost silent;
    QVERIFY(silent.isValid());
    const QString url = nameServerSilent ? u"rfc2217://board.example:4000"_s
                                         : u"rfc2217://127.0.0.1:%1"_s.arg(silent.port());
    auto system = std::make_unique<FakePortLister>(std::make_shared<FakePorts>("ttyUSB0"));
    Tfrm frm(std::make_unique<platform::ExtraPortsLister>(std::move(system), QStringList{url}));
    MessageBoxCatcher boxes;
    frm.selectPort(url);
    frm.show();
    QSignalSpy ended(&frm, &Tfrm::terminateRequested);

    // The window's own loop is judged from inside it: a timer that ticks while the open is
    // pending, that is before any box, and notes whether another exchange could be started
    // meanwhile.
    auto *read = control<QPushButton>(frm, "Button2");
    auto *selector = control<QComboBox>(frm, "cmbSerial");
    auto *monitor = control<QPushButton>(frm, "ToggleBox1");
    int ticksWhileOpening = 0;
    bool exchangesOffered = false;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, &frm, [&] {
        if (QApplication::activeModalWidget() || !boxes.texts.isEmpty())
            return;
        ++ticksWhileOpening;
        exchangesOffered = exchangesOffered || read->isEnabled() || selector->isEnabled() || monitor->isEnabled();
    });
    ticker.start();
    QTest::mouseClick(read, Qt::LeftButton);

    // The host, or its name, is given up after 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{u"Erro ao tentar conectar-se a porta serial!"_s}, 20000);
    QVERIFY2(boxes.details.value(0).contains(said), qPrintable(boxes.details.value(0)));
    QVERIFY2(ticksWhileOpening >= 20, qPrintable(QString::number(ticksWhileOpening)));
    QVERIFY(!exchangesOffered);
    QCOMPARE(ended.count(), 1);
}

QTEST_MAIN(tst_RemoteWindow)
#include "tst_remotewindow.moc"
