#include "app/Unit1.h"

#include "boardsimulator.h"
#include "control.h"
#include "fakeportlister.h"
#include "messageboxcatcher.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Upper limit in milliseconds for a whole read or write to run to its end, given to the polling
// macros in place of their 5 s default.
constexpr int kExchangeMs = 9000;

struct Bench
{
    // Declaration order matters: the port list needs the simulator's path, and the window needs
    // the port list. Destruction runs the other way, so the window is gone before the simulator.
    BoardSimulator board;
    std::shared_ptr<FakePorts> ports = std::make_shared<FakePorts>(FakePorts{board.portPath().toUtf8()});
    Tfrm frm{std::make_unique<FakePortLister>(ports)};
    MessageBoxCatcher boxes;

    Bench()
    {
        frm.show();
        frm.findChild<QAction *>(u"MenuItem1"_s)->trigger();
    }

    template<typename T>
    T *get(const char *name)
    {
        return control<T>(frm, name);
    }
    QPushButton *monitor() { return get<QPushButton>("ToggleBox1"); }
    QPlainTextEdit *memo() { return get<QPlainTextEdit>("Memo1"); }
    // True when the three controls are disabled together, as unlocked() is when they are enabled
    // together. A mixed state fails both, so neither can be replaced by the negation of the other.
    bool locked()
    {
        return !get<QPushButton>("Button1")->isEnabled() && !get<QPushButton>("Button2")->isEnabled()
            && !get<QComboBox>("cmbSerial")->isEnabled();
    }
    bool unlocked()
    {
        return get<QPushButton>("Button1")->isEnabled() && get<QPushButton>("Button2")->isEnabled()
            && get<QComboBox>("cmbSerial")->isEnabled();
    }
};

} // namespace

class tst_Monitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheStream();
    void splitCharacterShowsWhole();
    void portClosedUnderTheMonitor();
    void switchedOnDuringARead();
    void failedOpenGoesToTheErrorReport();
};

void tst_Monitor::initTestCase()
{
    QApplication::setApplicationName(u"Interface ROIP / Controladora VOX"_s);
}

void tst_Monitor::showsTheStream()
{
    Bench bench;
    bench.board.setSilent(true);
    // Gives the start of the monitor something to clear.
    bench.memo()->setPlainText(u"from before"_s);

    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
    QVERIFY(bench.monitor()->isChecked());
    QVERIFY(bench.locked());
    QCOMPARE(bench.memo()->toPlainText(), QString());
    QTRY_VERIFY(bench.board.isOpenByProgram());

    bench.board.startStreaming("VOX ptt=1 nivel=<42>\r\n", 40);
    QTRY_VERIFY(bench.memo()->toPlainText().count(u"VOX ptt=1 nivel=<42>\n"_s) >= 5);
    bench.board.stopStreaming();
    // Lets bytes already on their way arrive, so that the text taken next is final and can be
    // compared again after the stop.
    QTest::qWait(200);
    const QString shown = bench.memo()->toPlainText();
    // Rebuilds the expected text from the number of line ends: with 7 of them the memo must hold
    // the line exactly 7 times, so a lost, doubled or partial line fails.
    QCOMPARE(shown, u"VOX ptt=1 nivel=<42>\n"_s.repeated(shown.count(u'\n')));

    // Stopping keeps the text and unlocks "2.Gravar" too, though nothing was ever read.
    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
    QVERIFY(!bench.monitor()->isChecked());
    QVERIFY(bench.unlocked());
    QTRY_VERIFY(!bench.board.isOpenByProgram());
    QCOMPARE(bench.memo()->toPlainText(), shown);

    // Starting again empties it.
    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
    QCOMPARE(bench.memo()->toPlainText(), QString());
    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
}

void tst_Monitor::splitCharacterShowsWhole()
{
    Bench bench;
    bench.board.setSilent(true);
    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
    QTRY_VERIFY(bench.board.isOpenByProgram());
    bench.board.send("Configura\xC3");
    // The first half read on its own: the lone lead byte waits for the rest.
    QTRY_COMPARE(bench.memo()->toPlainText(), u"Configura"_s);
    // A7 completes the ç begun by C3 above, C3 B5 is õ, and FF cannot occur in UTF-8, so it shows
    // as U+FFFD. The literal is split because a hex escape takes in the hex digits that follow it,
    // and B5 would swallow the e.
    bench.board.send("\xA7\xC3\xB5"
                     "es \xFF ok");
    QTRY_COMPARE(bench.memo()->toPlainText(), u"Configurações \ufffd ok"_s);
}

void tst_Monitor::portClosedUnderTheMonitor()
{
    Bench bench;
    // The write button starts disabled; enabling it by hand avoids a read beforehand.
    bench.get<QPushButton>("Button1")->setEnabled(true);
    QTest::mouseClick(bench.get<QPushButton>("Button1"), Qt::LeftButton);
    QTRY_VERIFY(bench.board.isOpenByProgram());
    QTest::mouseClick(bench.monitor(), Qt::LeftButton); // shares the write's port
    QVERIFY(bench.locked());

    // The monitor reads the board's reply first, and the write still has it; its end closes
    // the port and the next tick raises the toggle.
    QTRY_VERIFY_WITH_TIMEOUT(!bench.monitor()->isChecked(), kExchangeMs);
    QVERIFY(bench.unlocked());
    QTRY_VERIFY(!bench.board.isOpenByProgram());
    // The beacon text sent, as after every write, and what the board said meanwhile.
    QVERIFY(bench.memo()->toPlainText().startsWith(u"0      0"_s));
    QCOMPARE(bench.boxes.texts, QStringList{u"Configurações enviadas com sucesso!"_s});
}

// The monitor shares a read's line: it shows what the board says, and the read still has it (one
// reader takes the bytes off the line for both); the line stays open for the monitor.
void tst_Monitor::switchedOnDuringARead()
{
    Bench bench;
    bench.board.setAnnouncementDelayMs(500);
    bench.board.setStoredSettings("1515002500010");
    QTest::mouseClick(bench.get<QPushButton>("Button2"), Qt::LeftButton);
    QTRY_VERIFY(bench.board.isOpenByProgram());
    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
    QTRY_VERIFY(bench.memo()->toPlainText().contains(u"CW="_s));

    QTRY_COMPARE(QByteArray::fromStdString(bench.frm.montarConfig()), "1515002500010"_ba);
    QCOMPARE(bench.boxes.texts, QStringList());
    QVERIFY(bench.board.isOpenByProgram());
    QVERIFY(bench.monitor()->isChecked());
    QVERIFY(bench.locked());

    QTest::mouseClick(bench.monitor(), Qt::LeftButton);
    QVERIFY(bench.unlocked());
    QTRY_VERIFY(!bench.board.isOpenByProgram());
}

void tst_Monitor::failedOpenGoesToTheErrorReport()
{
    auto ports = std::make_shared<FakePorts>(FakePorts{"ttyNOPE1,ttyNOPE2"});
    Tfrm frm(std::make_unique<FakePortLister>(ports));
    frm.show();
    MessageBoxCatcher boxes;
    QSignalSpy terminate(&frm, &Tfrm::terminateRequested);
    auto *monitor = frm.findChild<QPushButton *>(u"ToggleBox1"_s);
    auto *read = frm.findChild<QPushButton *>(u"Button2"_s);

    monitor->setChecked(true);
    // With two ports the selector starts on its blank entry, a single space, which is the device
    // name between "device " and the full stop.
    QCOMPARE(boxes.texts, QStringList{u"Could not open device  ."_s});
    QCOMPARE(terminate.count(), 0);
    QVERIFY(monitor->isChecked());
    QVERIFY(read->isEnabled());
    QTest::qWait(200);
    QVERIFY(monitor->isChecked()); // the timer never started, so nothing raises it

    monitor->setChecked(false);
    QVERIFY(read->isEnabled());
    QVERIFY(frm.findChild<QPushButton *>(u"Button1"_s)->isEnabled());
    QCOMPARE(boxes.texts.size(), 1);
}

QTEST_MAIN(tst_Monitor)
#include "tst_monitor.moc"
