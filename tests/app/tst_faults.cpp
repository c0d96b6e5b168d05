#include "app/Unit1.h"

#include "boardsimulator.h"
#include "control.h"
#include "fakeportlister.h"
#include "messageboxcatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString kNoAnswer = u"Dispositivo sem resposta!"_s;
const QString kOpenFailed = u"Erro ao tentar conectar-se a porta serial!"_s;
const QString kLineLost = u"O dispositivo serial sumiu (desconectado?). A porta foi fechada: conecte a placa de novo e "
                          "escolha a porta dela."_s;
const QString kLostDuringWrite = u"O dispositivo serial sumiu durante a gravação, depois de receber as configurações: a "
                                 "placa pode ter as novas configurações com o identificador antigo. Leia a placa para "
                                 "ver o que ela guardou."_s;
constexpr int kExchangeMs = 9000;

// A window, its board, and a spare board to plug in once the first has been ill-treated.
struct Bench
{
    // Member order matters: ports reads the path of board, frm takes the lister built on ports,
    // and terminate points at frm. Destruction runs in reverse, so the window goes before its
    // board.
    std::unique_ptr<BoardSimulator> board = std::make_unique<BoardSimulator>();
    // Shared with the lister, so changing the list here later changes what the window finds.
    std::shared_ptr<FakePorts> ports = std::make_shared<FakePorts>(FakePorts{board->portPath().toUtf8()});
    Tfrm frm{std::make_unique<FakePortLister>(ports)};
    MessageBoxCatcher boxes;
    QSignalSpy terminate{&frm, &Tfrm::terminateRequested};

    Bench() { frm.show(); }

    template<typename T>
    T *get(const char *name)
    {
        return control<T>(frm, name);
    }
    QPushButton *read() { return get<QPushButton>("Button2"); }
    QPushButton *write() { return get<QPushButton>("Button1"); }
    // The write button is left out because its expected state differs between tests.
    bool unlocked() { return read()->isEnabled() && get<QComboBox>("cmbSerial")->isEnabled(); }
    QByteArray config() { return QByteArray::fromStdString(frm.montarConfig()); }

    // The program must still work: a new board on a new port, chosen as a user would.
    bool readsANewBoard()
    {
        // The new simulator is built before the assignment destroys the old one.
        board = std::make_unique<BoardSimulator>();
        board->setStoredSettings("1515002500010");
        ports->set(board->portPath().toUtf8());
        auto *selector = get<QComboBox>("cmbSerial");
        // The window has to notice the new port by itself. On a timeout the index would still be
        // -1, so the helper gives up here.
        if (!QTest::qWaitFor([&] { return selector->findText(board->portPath()) >= 0; }, 2000))
            return false;
        selector->setCurrentIndex(selector->findText(board->portPath()));
        // Drops the boxes from the fault, so the final check sees only those raised by this read.
        boxes.clear();
        QTest::mouseClick(read(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return unlocked() && config() == "1515002500010"_ba; }, kExchangeMs)
            && boxes.texts.isEmpty();
    }
};

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hangUpDuringARead();
    void hangUpDuringAWrite_data();
    void hangUpDuringAWrite();
    void hangUpUnderTheMonitor();
    void portHeldByAnotherProgram();
    void floodDuringARead();
    void oddBytesShownAsPlainText_data();
    void oddBytesShownAsPlainText();
};

void tst_Faults::initTestCase()
{
    QApplication::setApplicationName(u"Interface ROIP / Controladora VOX"_s);
}

void tst_Faults::hangUpDuringARead()
{
    Bench bench;
    bench.board->setSilent(true);
    QTest::mouseClick(bench.read(), Qt::LeftButton);
    QTRY_VERIFY(bench.board->isOpenByProgram());
    bench.board->hangUp();

    // Told as the lost line it is, at once, not as a board that said nothing.
    QTRY_COMPARE(bench.boxes.texts, QStringList{kLineLost});
    QTRY_VERIFY(bench.unlocked());
    QVERIFY(!bench.write()->isEnabled());
    QVERIFY(bench.readsANewBoard());
}

// The cable is gone during a write: the write ends there, at once, told as a lost line (and, once
// the settings went, as a board that may hold them with its old beacon), never as a board that did
// not acknowledge, and its later steps never run.
void tst_Faults::hangUpDuringAWrite_data()
{
    QTest::addColumn<int>("heard"); // bytes the board takes before the hang-up
    QTest::addColumn<QString>("told");
    QTest::newRow("after the wake-up") << 1 << kLineLost;
    QTest::newRow("after the settings") << 14 << kLostDuringWrite;
}

void tst_Faults::hangUpDuringAWrite()
{
    QFETCH(int, heard);
    QFETCH(QString, told);
    Bench bench;
    bench.board->hangUpAfterReceiving(heard);
    bench.write()->setEnabled(true);
    QTest::mouseClick(bench.write(), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{told}, kExchangeMs);
    QVERIFY(bench.unlocked() && bench.write()->isEnabled());
    QVERIFY(!bench.frm.findChild<QTimer *>(u"Timer2"_s)->isActive());
    QCOMPARE(bench.board->received(), "*0512003000010"_ba.left(heard));
    QCOMPARE(bench.terminate.count(), 0);
    QVERIFY(bench.readsANewBoard());
}

// The adapter pulled out while the monitor runs: the user is told, the port is let go, the
// window comes back as if the monitor had been switched off, and the port list follows again.
void tst_Faults::hangUpUnderTheMonitor()
{
    Bench bench;
    bench.board->setSilent(true);
    auto *monitor = bench.get<QPushButton>("ToggleBox1");
    auto *memo = bench.get<QPlainTextEdit>("Memo1");
    monitor->setChecked(true);
    QTRY_VERIFY(bench.board->isOpenByProgram());
    bench.board->send("last words\r\n");
    // Waiting for the text proves that it arrived before the cut; the CR LF pair shows as one line
    // break.
    QTRY_COMPARE(memo->toPlainText(), u"last words\n"_s);
    bench.board->hangUp();

    QTRY_COMPARE(bench.boxes.texts, QStringList{kLineLost});
    QTRY_VERIFY(!monitor->isChecked());
    QVERIFY(bench.unlocked() && bench.write()->isEnabled());
    QCOMPARE(memo->toPlainText(), u"last words\n"_s);
    QCOMPARE(bench.terminate.count(), 0);
    QVERIFY(bench.readsANewBoard());
}

void tst_Faults::portHeldByAnotherProgram()
{
    Bench bench;
    QProcess holder;
    holder.start(QStringLiteral(PORTHOLDER), {bench.board->portPath()});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), "held"_ba);

    QTest::mouseClick(bench.read(), Qt::LeftButton);
    QTRY_COMPARE(bench.boxes.texts, QStringList{kOpenFailed});
    // The original's words stay; who holds the port is said below them.
    QCOMPARE(bench.boxes.details, QStringList{u"%1 está aberta em portholder (PID %2); feche-o primeiro."_s
                                                  .arg(bench.board->portPath().mid(5))
                                                  .arg(holder.processId())});
    QCOMPARE(bench.terminate.count(), 1);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(holder.exitCode(), 0);
    bench.read()->setEnabled(true); // the program would have ended; here it goes on
    bench.get<QComboBox>("cmbSerial")->setEnabled(true);
    bench.write()->setEnabled(false);
    QVERIFY(bench.readsANewBoard());
}

void tst_Faults::floodDuringARead()
{
    Bench bench;
    bench.board->setSilent(true);
    bench.board->startStreaming(QByteArray(4096, 'U'), 1);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(bench.read(), Qt::LeftButton);
    // Bytes keep arriving but hold no announcement, so the read has to give up even though the
    // line is never quiet.
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kNoAnswer}, kExchangeMs);
    QTRY_VERIFY(bench.unlocked());
    // Tighter than the wait above: a read of 6000 ms passes that wait, then fails here with its
    // duration printed.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(u"read ended after %1 ms"_s.arg(clock.elapsed())));
    bench.board->stopStreaming();

    // The same flood with an announcement in its middle still reads.
    bench.board->startStreaming("\xC2\xA7"
                                "2015002500010CW=1 PY2AB3"
                                    + QByteArray(4000, 'U'),
                                2);
    // The first read left its box in the list, which would fail the empty comparison below.
    bench.boxes.clear();
    QTest::mouseClick(bench.read(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.unlocked(), kExchangeMs);
    QCOMPARE(bench.boxes.texts, QStringList());
    QCOMPARE(bench.config(), "2015002500010"_ba);
    bench.board->stopStreaming();
    QVERIFY(bench.readsANewBoard());
}

void tst_Faults::oddBytesShownAsPlainText_data()
{
    QTest::addColumn<QByteArray>("announcement");
    // This is the text of the first box; result is that of the second, and an empty result means
    // no second box.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("result");

    // The explicit length of 8 keeps the bytes after the zero; without it the array would stop at
    // "ab".
    QTest::newRow("zero byte ends the text") << QByteArray("ab\0<b>cd", 8) << u"ab"_s << kNoAnswer;
    // FF and FE are never valid, and C3 needs a continuation byte that "(" is not: three
    // replacement characters, then the bracket itself.
    QTest::newRow("invalid UTF-8") << "\xFF\xFE\xC3("_ba << u"\ufffd\ufffd\ufffd("_s << kNoAnswer;
    QTest::newRow("markup") << "<b>x</b><img src=\"file:///etc/passwd\">"_ba
                            << u"<b>x</b><img src=\"file:///etc/passwd\">"_s << kNoAnswer;
    // The literal is split because a hex escape takes every hex digit that follows, so A7 would
    // swallow the settings digits.
    QTest::newRow("markup around an announcement") << "<h1>\xC2\xA7"
                                                      "0512003000010</h1>"_ba
                                                   << u"<h1>\u00a70512003000010</h1>"_s << QString();
}

void tst_Faults::oddBytesShownAsPlainText()
{
    QFETCH(QByteArray, announcement);
    QFETCH(QString, shown);
    QFETCH(QString, result);

    Bench bench;
    bench.get<QCheckBox>("CheckBox2")->setChecked(true);
    bench.board->setAnnouncement(announcement);
    QTest::mouseClick(bench.read(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.unlocked(), kExchangeMs);
    QStringList expected{shown};
    if (!result.isEmpty())
        expected << result;
    QCOMPARE(bench.boxes.texts, expected);
    // In the row with an empty result the last box is the announcement's own, so its markup must
    // not be rendered.
    QCOMPARE(bench.boxes.lastFormat, Qt::PlainText);
}

// The moc include below is needed because the Q_OBJECT class is defined in this source rather than
// in a header.
QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
