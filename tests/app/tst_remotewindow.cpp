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
#include <QtTest>

using namespace Qt::StringLiterals;

class tst_RemoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(u"Interface ROIP / Controladora VOX"_s); }
    void readsABoardOverRfc2217();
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

QTEST_MAIN(tst_RemoteWindow)
#include "tst_remotewindow.moc"
