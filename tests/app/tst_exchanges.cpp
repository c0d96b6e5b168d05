/*
 * Runs the real window against a simulated board on a serial port, presses its buttons as a user
 * would, and checks what the user is told and what bytes reach the board. A test first sets what
 * the board announces or replies, then clicks, then polls until the caught message texts or the
 * state of the controls and port match. The exchanges run in real time on the event loop, so the
 * waits are in seconds. A write reaches the board as one stream: a "*" to wake it, 13 characters
 * of settings, then 8 of beacon. The tests build their own window and board, so no board state
 * passes from one to the next.
 */
#include "app/Unit1.h"

#include "boardsimulator.h"
#include "control.h"
#include "fakeportlister.h"
#include "messageboxcatcher.h"
#include "speaking.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The texts are compared whole, so a change of wording in the window must be made here too. They
// are the Portuguese ones; messagesInEnglish() holds the English ones it expects.
const QString kNoAnswer = u"Dispositivo sem resposta!"_s;
const QString kWriteDone = u"Configurações enviadas com sucesso!"_s;
const QString kWriteFailed
    = u"Falha ao tentar configurar a placa!\n\nConfirme se a porta serial é a correta e o dispositivo ligado!"_s;
const QString kOpenFailed = u"Erro ao tentar conectar-se a porta serial!"_s;
const QString kClosedPort = u"ComPort error: can not read from a closed port."_s;
// %1 takes the names of the unread fields, joined by commas in the order the window lists them.
const QString kNotRead = u"A placa não informou: %1. Ajuste esses campos antes de gravar, para que nada do que ela "
                         "guarda seja sobrescrito sem ser visto (o indicativo e o intervalo se ajustam com o "
                         "Identificador CW marcado). Nada foi enviado."_s;

// A read ends 2.5 s after the press and a write after 6 s: QTRY's default 5 s is too short.
constexpr int kExchangeMs = 9000;

// The order of the members matters: the board's path fills the port list, the list goes into the
// window, and the spy needs the window. Destruction runs backwards, so the window is gone before
// the board at the other end of its port.
struct Bench
{
    BoardSimulator board;
    std::shared_ptr<FakePorts> ports = std::make_shared<FakePorts>(FakePorts{board.portPath().toUtf8()});
    // Held by pointer so that a test can destroy the window while the board lives on and can still
    // be asked about its port.
    std::unique_ptr<Tfrm> frm = std::make_unique<Tfrm>(std::make_unique<FakePortLister>(ports));
    MessageBoxCatcher boxes;
    // Counts the requests to end the program; in the tests the request is only a signal, and the
    // process goes on.
    QSignalSpy terminate{frm.get(), &Tfrm::terminateRequested};

    Bench() { frm->show(); }

    template<typename T>
    T *get(const char *name)
    {
        return control<T>(*frm, name);
    }
    QPushButton *readButton() { return get<QPushButton>("Button2"); }
    QPushButton *writeButton() { return get<QPushButton>("Button1"); }
    QComboBox *selector() { return get<QComboBox>("cmbSerial"); }
    // The exchange is over when the controls are back and the port is closed. The write button is
    // left out because it stays disabled after a failed read. This is also true before a press, so
    // waiting on it after a click relies on the click locking the controls at once.
    bool idle() { return readButton()->isEnabled() && selector()->isEnabled() && !board.isOpenByProgram(); }
    // The settings text as the controls stand now, which shows what a read put into them. A new
    // window gives "0512003000010".
    QByteArray config() { return QByteArray::fromStdString(frm->montarConfig()); }
    // One flag, six characters of callsign filled with spaces on the left, one digit of interval:
    // " AB1CD" with the flag set and interval 2 gives "1 AB1CD2".
    QByteArray beacon() { return QByteArray::fromStdString(frm->montarCW()); }
};

// When each piece began to arrive at the board, in ms after the given moment.
QList<double> arrivalTimes(const BoardSimulator &board, const QByteArrayList &pieces,
                           BoardSimulator::Clock::time_point since)
{
    QList<double> times;
    // Pieces are found by their place in the whole stream: "*", 13 characters and 8 characters
    // start at offsets 0, 1 and 14.
    qsizetype offset = 0;
    for (const QByteArray &piece : pieces) {
        // A piece that has not arrived adds no entry, so the list can be shorter than the pieces;
        // callers check its size before they index it.
        if (const auto at = board.arrivalOf(offset))
            times << std::chrono::duration<double, std::milli>(*at - since).count();
        offset += piece.size();
    }
    return times;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and runs a test once for each row of
// the slot with the same name plus "_data".
class tst_Exchanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readAppliesTheBoardsSettings();
    void readFails_data();
    void readFails();
    void readShowsRawTextFirst();
    void writeTimeline();
    void writeWithoutAcknowledgement_data();
    void writeWithoutAcknowledgement();
    void writeShowsRawTextFirst();
    void messagesInEnglish_data();
    void messagesInEnglish();
    void aBoxOpenWhileTheBoardTalksRunsTheStepOnce();
    void settingsFixedAtThePress();
    void openFailureEndsTheProgram_data();
    void openFailureEndsTheProgram();
    void portClosedUnderAWrite_data();
    void portClosedUnderAWrite();
    void closingTheWindowClosesThePort();
    void writeRefusesWhatWasNotRead_data();
    void writeRefusesWhatWasNotRead();
    void monitorDuringAWrite_data();
    void monitorDuringAWrite();
    void readCutShortByTheMonitorLeavesNothingBehind();
    void endWaitsForTheWritesLastStep_data();
    void endWaitsForTheWritesLastStep();
};

void tst_Exchanges::initTestCase()
{
    QApplication::setApplicationName(u"Interface ROIP / Controladora VOX"_s);
}

void tst_Exchanges::readAppliesTheBoardsSettings()
{
    Bench bench;
    bench.board.setStoredSettings("2520005001911");
    bench.board.setStoredBeacon("1 AB1CD2");

    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    // Checked with no wait after the click: the lock must be in place before a second press could
    // start another exchange.
    QVERIFY(!bench.readButton()->isEnabled());
    QVERIFY(!bench.writeButton()->isEnabled());
    QVERIFY(!bench.selector()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(bench.idle(), kExchangeMs);

    QCOMPARE(bench.config(), "2520005001911"_ba);
    QCOMPARE(bench.beacon(), "1 AB1CD2"_ba);
    // The first two characters of the settings are this value: "2520005001911" shows as 25.
    QCOMPARE(bench.get<QLabel>("Label3")->text(), u"Sensibilidade:                 ( 25 )"_s);
    QVERIFY(bench.writeButton()->isEnabled());
    QCOMPARE(bench.boxes.texts, QStringList());
}

void tst_Exchanges::readFails_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("announcement");

    QTest::newRow("silent board") << true << QByteArray();
    // Settings and beacon are well formed here, but the section sign (bytes C2 A7 in UTF-8) that
    // must come before them is missing.
    QTest::newRow("no separator") << false << "0512003000010CW=1 AB1CD2"_ba;
    QTest::newRow("separator at the end") << false << "boot \xC2\xA7"_ba;
    // The literal is split after \xA7 because a hex escape takes in all the hex digits that follow
    // it; unsplit, "2520A05001" would become part of the escape.
    QTest::newRow("letter in a number") << false
                                        << "\xC2\xA7"
                                           "2520A05001911CW=1 AB1CD2"_ba;
    // Eight characters where the settings need 13.
    QTest::newRow("settings too short") << false
                                        << "\xC2\xA7"
                                           "25200050"_ba;
}

void tst_Exchanges::readFails()
{
    QFETCH(bool, silent);
    QFETCH(QByteArray, announcement);

    Bench bench;
    bench.board.setSilent(silent);
    bench.board.setAnnouncement(announcement);
    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.idle(), kExchangeMs);

    QCOMPARE(bench.boxes.texts, QStringList{kNoAnswer});
    QVERIFY(!bench.writeButton()->isEnabled());
    // Still the values of a new window: a bad announcement is dropped whole. In the "letter in a
    // number" row the leading 25 is readable by itself, yet it must not show up here.
    QCOMPARE(bench.config(), "0512003000010"_ba);
    QCOMPARE(bench.beacon(), "0      0"_ba);
    QCOMPARE(bench.terminate.count(), 0);
}

void tst_Exchanges::readShowsRawTextFirst()
{
    Bench bench;
    // With this box ticked, the window shows the text received from the board in a message box of
    // its own.
    bench.get<QCheckBox>("CheckBox2")->setChecked(true);
    bench.board.setAnnouncement("<b>VOX</b>\xC2\xA7"
                                "0712003000010CW=0 PY2XX1"_ba);
    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.idle(), kExchangeMs);
    QCOMPARE(bench.boxes.texts, QStringList{u"<b>VOX</b>\u00a70712003000010CW=0 PY2XX1"_s});
    // Plain text keeps Qt from rendering the board's bytes as markup, so the user sees "<b>" as it
    // was sent.
    QCOMPARE(bench.boxes.lastFormat, Qt::PlainText);
    QCOMPARE(bench.config(), "0712003000010"_ba);
}

void tst_Exchanges::writeTimeline()
{
    Bench bench;
    const auto pressed = BoardSimulator::Clock::now();
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton); // disabled: nothing happens
    QCOMPARE(bench.boxes.texts, QStringList());

    // A read would normally enable this button. Enabling it by hand skips the read, so the write
    // sends the values of a new window.
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QVERIFY(!bench.writeButton()->isEnabled() && !bench.readButton()->isEnabled() && !bench.selector()->isEnabled());
    QCOMPARE(bench.get<QLineEdit>("dadosconf")->text(), u"0512003000010"_s);
    // The number in the label is the length of the settings text, 13 characters.
    QCOMPARE(bench.get<QLabel>("dadosconfLabel")->text(), u"Dados de Config: (13)"_s);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kWriteDone}, kExchangeMs);
    const double doneMs = std::chrono::duration<double, std::milli>(BoardSimulator::Clock::now() - pressed).count();

    // Polled, because the success text can be caught before the port is closed and the controls
    // are back.
    QTRY_VERIFY(bench.idle());
    QVERIFY(bench.writeButton()->isEnabled());
    // 1 + 13 + 8 = 22 bytes with no line ends between the pieces. The beacon goes out even when it
    // is switched off, as "0      0".
    QCOMPARE(bench.board.received(),
             "*0512003000010"
             "0      0"_ba);
    QCOMPARE(bench.board.storedSettings(), "0512003000010"_ba);
    QCOMPARE(bench.board.storedBeacon(), "0      0"_ba);
    QCOMPARE(bench.get<QPlainTextEdit>("Memo1")->toPlainText(), u"0      0"_s);

    const QList<double> times = arrivalTimes(bench.board, {"*", "0512003000010", "0      0"}, pressed);
    QCOMPARE(times.size(), 3);
    // Due times in ms after the press for the wake-up, the settings and the beacon. With the
    // margins below, the settings pass from 2995 to 3500 ms.
    const double expected[] = {2000, 3000, 5000};
    for (int i = 0; i < 3; ++i) {
        // Generous: counted from the press, a step takes in the open, and on a loaded machine under
        // the sanitizers that alone has taken 150 ms; a step must never come early. How close it
        // comes is the benchmark's to say.
        QVERIFY2(times[i] >= expected[i] - 5 && times[i] <= expected[i] + 500,
                 qPrintable(u"piece %1 at %2 ms"_s.arg(i).arg(times[i])));
    }
    // Success comes at least a second after the beacon is due at 5000 ms, which leaves the board
    // time to answer it.
    QVERIFY2(doneMs >= 6000, qPrintable(u"success shown at %1 ms"_s.arg(doneMs)));
}

void tst_Exchanges::writeWithoutAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("no reply") << QByteArray();
    // The reply breaks off one letter before the end of "CONFOK", so it must not count as an
    // acknowledgement.
    QTest::newRow("marker at the very end") << "\r\nCONFO"_ba;
    // The length is given because a plain literal would end at the zero byte: 2 + 1 + 6 + 2 = 11
    // bytes. The zero also ends the reply for the program, so the CONFOK behind it is not found.
    QTest::newRow("zero byte before the marker") << QByteArray("\r\n\0CONFOK\r\n", 11);
}

void tst_Exchanges::writeWithoutAcknowledgement()
{
    QFETCH(QByteArray, reply);

    Bench bench;
    bench.board.setAcknowledgement(reply);
    bench.get<QCheckBox>("chkbeacon")->setChecked(true);
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kWriteFailed}, kExchangeMs);
    QTRY_VERIFY(bench.idle());
    // Unlike a failed read, a failed write leaves the button enabled, so the user can try again.
    QVERIFY(bench.writeButton()->isEnabled());
    QCOMPARE(bench.board.received(), "*0512003000010"_ba); // no beacon
}

// On an English desktop the outcome of an exchange is told in English.
void tst_Exchanges::messagesInEnglish_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("boardAnswers");
    QTest::addColumn<QString>("message");

    QTest::newRow("silent board") << false << false << u"No answer from the device!"_s;
    QTest::newRow("write not acknowledged")
        << true << false
        << u"Could not configure the board!\n\nCheck that this is the right serial port and that the device is on!"_s;
    QTest::newRow("write acknowledged") << true << true << u"Settings sent successfully!"_s;
}

void tst_Exchanges::messagesInEnglish()
{
    QFETCH(bool, write);
    QFETCH(bool, boardAnswers);
    QFETCH(QString, message);

    // Declared before the bench, so the language is set before the window is built and lasts until
    // the window is gone.
    const Speaking speaking(u"en-US"_s);
    Bench bench;
    if (!boardAnswers) {
        // Silence makes the read fail and the empty acknowledgement makes the write fail; both are
        // set, so one branch serves either button.
        bench.board.setSilent(true);
        bench.board.setAcknowledgement({});
    }
    QPushButton *button = write ? bench.writeButton() : bench.readButton();
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{message}, kExchangeMs);
    QTRY_VERIFY(bench.idle());
}

void tst_Exchanges::writeShowsRawTextFirst()
{
    Bench bench;
    bench.get<QCheckBox>("CheckBox2")->setChecked(true);
    bench.board.setAcknowledgement("<img src=x>CONFOK");
    bench.board.setBeaconReply("CW<i>OK</i>");
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts.size(), 3, kExchangeMs);
    // The order is part of the check: the reply to the settings, the reply to the beacon with its
    // prefix, then the outcome.
    QCOMPARE(bench.boxes.texts, (QStringList{u"<img src=x>CONFOK"_s, u"CWCONF RESPOSTA=CW<i>OK</i>"_s, kWriteDone}));
    QCOMPARE(bench.boxes.lastFormat, Qt::PlainText);
}

// A board that talks on while the user reads its reply in the box: the reply is judged once, when
// the box is closed, and the beacon goes then, not from a second run of the step inside the box.
void tst_Exchanges::aBoxOpenWhileTheBoardTalksRunsTheStepOnce()
{
    Bench bench;
    bench.get<QCheckBox>("CheckBox2")->setChecked(true);
    // Keeps a box open for 400 ms, long enough for more bytes to come in while it shows.
    bench.boxes.openMs = 400;
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    // This exact match holds only between the arrival of the settings and that of the beacon.
    // Streaming from here on puts the extra bytes into the reply being waited for and the time its
    // box is open.
    QTRY_COMPARE_WITH_TIMEOUT(bench.board.received(), "*0512003000010"_ba, kExchangeMs);
    bench.board.startStreaming("x", 50);
    // Waits for at least three, since a step run twice would add boxes; the checks that follow
    // then tell which ones came. The streamed bytes mix with the replies, hence contains() and
    // startsWith().
    QTRY_VERIFY_WITH_TIMEOUT(bench.boxes.texts.size() >= 3, kExchangeMs + 2000);
    QVERIFY2(bench.boxes.texts.at(0).contains(u"CONFOK"_s), qPrintable(bench.boxes.texts.join(u" | "_s)));
    QVERIFY2(bench.boxes.texts.at(1).startsWith(u"CWCONF RESPOSTA="_s), qPrintable(bench.boxes.texts.join(u" | "_s)));
    QCOMPARE(bench.boxes.texts.at(2), kWriteDone);
    // A second run of the step would show here as a second beacon.
    QCOMPARE(bench.board.received(), "*0512003000010" "0      0"_ba);
    // The beacon went once the reply's box had been open for its time.
    const auto pieces = arrivalTimes(bench.board, {"*", "0512003000010", "0      0"}, *bench.board.arrivalOf(0));
    // Counted from the wake-up byte: the beacon is due 5000 - 2000 = 3000 ms later, plus 400 ms of
    // open box, less 50 ms of tolerance. value(2) gives 0 in the message if the beacon is missing,
    // where an index would run past the end.
    QVERIFY2(pieces.size() == 3 && pieces[2] >= 3000 + 400 - 50, qPrintable(u"beacon at %1 ms"_s.arg(pieces.value(2))));
}

void tst_Exchanges::settingsFixedAtThePress()
{
    Bench bench;
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    // Changed during the exchange: the settings were fixed at the press, the beacon was not.
    bench.get<QCheckBox>("debug")->setChecked(true);
    bench.get<QCheckBox>("chkbeacon")->setChecked(true);
    bench.get<QLineEdit>("edtcallsign")->setText(u"ab1cd"_s);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kWriteDone}, kExchangeMs);
    QCOMPARE(bench.board.storedSettings(), "0512003000010"_ba);
    // The beacon is built when it is sent: the ticked box gives 1, "ab1cd" becomes upper case with
    // a space in front to fill six places, and the untouched interval gives 0.
    QCOMPARE(bench.board.storedBeacon(), "1 AB1CD0"_ba);
}

void tst_Exchanges::openFailureEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("ports");

    // Nothing here picks from the selector, so the window tries to open whatever it has selected
    // by itself.
    QTest::newRow("read, single-space item") << "Button2"_ba
                                             << "ttyNOPE1,ttyNOPE2"_ba;
    QTest::newRow("write, single-space item") << "Button1"_ba
                                              << "ttyNOPE1,ttyNOPE2"_ba;
    QTest::newRow("read, missing device") << "Button2"_ba
                                          << "ttyNOPE1"_ba;
    QTest::newRow("read, no port at all") << "Button2"_ba
                                          << ""_ba;
}

void tst_Exchanges::openFailureEndsTheProgram()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, ports);

    // Built without Bench, whose port list names a board that can be opened.
    auto list = std::make_shared<FakePorts>(FakePorts{ports});
    Tfrm frm(std::make_unique<FakePortLister>(list));
    frm.show();
    MessageBoxCatcher boxes;
    QSignalSpy terminate(&frm, &Tfrm::terminateRequested);
    auto *pressed = frm.findChild<QPushButton *>(QString::fromLatin1(button));
    pressed->setEnabled(true);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QTRY_COMPARE(boxes.texts, QStringList{kOpenFailed});
    // The window asks once for the end of the program; a refused open is not something it carries
    // on from.
    QCOMPARE(terminate.count(), 1);
}

void tst_Exchanges::portClosedUnderAWrite_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("terminations");

    QTest::newRow("user goes on") << int(QMessageBox::Ok) << 0;
    QTest::newRow("user ends the program") << int(QMessageBox::Abort) << 1;
}

void tst_Exchanges::portClosedUnderAWrite()
{
    QFETCH(int, answer);
    QFETCH(int, terminations);

    Bench bench;
    bench.boxes.answer = QMessageBox::StandardButton(answer);
    auto *monitor = bench.get<QPushButton>("ToggleBox1");
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    // The port opens well before the wake-up is due at 2 s, so the monitor's on and off below fall
    // before any byte is sent. That is why the board has received nothing at the end.
    QTRY_VERIFY(bench.board.isOpenByProgram());
    monitor->setChecked(true); // shares the open port
    monitor->setChecked(false); // and closes it under the write
    QTRY_VERIFY(bench.idle());

    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kClosedPort}, kExchangeMs);
    QCOMPARE(bench.terminate.count(), terminations);
    // The rest of the exchange was dropped: nothing more is sent or shown.
    QTest::qWait(3500);
    // The wait above is longer than the 3 s from the wake-up to the beacon, so a step still
    // pending would have run by now.
    QCOMPARE(bench.boxes.texts, QStringList{kClosedPort});
    QCOMPARE(bench.board.received(), QByteArray());

    // And the program is still usable.
    bench.boxes.clear();
    // Differs from the values of a new window; with equal ones the check below would pass without
    // a read.
    bench.board.setStoredSettings("1010001000010");
    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.idle() && bench.config() == "1010001000010"_ba, kExchangeMs);
    QCOMPARE(bench.boxes.texts, QStringList());
}

void tst_Exchanges::closingTheWindowClosesThePort()
{
    Bench bench;
    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    // Without this wait the window could be closed before the port is open, and the test would
    // prove nothing.
    QTRY_VERIFY(bench.board.isOpenByProgram());
    bench.frm->close();
    bench.frm.reset();
    QTRY_VERIFY(!bench.board.isOpenByProgram());
    QCOMPARE(bench.boxes.texts, QStringList());
}

// An end asked for while the write's last step shows the board's reply (SHWMSG): the box must
// not hold the write up. It goes, the beacon follows, no other box shows, and then the program ends.
void tst_Exchanges::endWaitsForTheWritesLastStep_data()
{
    QTest::addColumn<bool>("byClose"); // a close of the window, else a stop request (a signal)

    QTest::newRow("stop request") << false;
    QTest::newRow("close of the window") << true;
}

void tst_Exchanges::endWaitsForTheWritesLastStep()
{
    QFETCH(bool, byClose);

    // Built without Bench because its catcher would answer the boxes; here the test has to act
    // while a box is open.
    BoardSimulator board;
    auto ports = std::make_shared<FakePorts>(FakePorts{board.portPath().toUtf8()});
    Tfrm frm(std::make_unique<FakePortLister>(ports));
    frm.show();
    QSignalSpy terminate(&frm, &Tfrm::terminateRequested);
    control<QCheckBox>(frm, "CheckBox2")->setChecked(true);

    // The box runs its own event loop: the test acts from a timer, as a user would in the box.
    QStringList shown;
    bool windowStayed = false;
    bool heldUp = false;
    // Declared after everything its handler captures, so it is destroyed first and cannot fire
    // into locals that are gone.
    QTimer hand;
    connect(&hand, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The mark sits on the box itself. The first tick that sees a box acts on it; a second
        // tick on the same box means the request did not take it down. It is then accepted by
        // hand, so the test fails instead of hanging.
        if (box->property("seen").toBool()) { // still up a tick after the end was asked for
            heldUp = true;
            box->accept();
            return;
        }
        box->setProperty("seen", true);
        shown << box->text();
        // A further box is closed at once, but its text is already in the list and fails the
        // comparison at the end.
        if (shown.size() > 1) {
            box->accept();
            return;
        }
        // Proves that the box opens before the beacon is sent. A failure returns from the handler
        // only; the next tick then finds the box marked and closes it.
        QCOMPARE(board.received(), "*0512003000010"_ba);
        if (byClose)
            windowStayed = !frm.close();
        else
            frm.requestEnd();
    });
    hand.start(20);
    auto *write = control<QPushButton>(frm, "Button1");
    write->setEnabled(true);
    QTest::mouseClick(write, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(terminate.count(), 1, kExchangeMs);
    QVERIFY(!heldUp);
    // Only the reply to the settings: neither the beacon's reply, though raw texts are switched
    // on, nor the success message may open a box once the end was asked for.
    QCOMPARE(shown, QStringList{u"\r\nCONFOK\r\n"_s});
    QCOMPARE(board.received(), "*0512003000010" "0      0"_ba);
    QCOMPARE(windowStayed, byClose); // a close leaves the window up while the write finishes
    QTRY_VERIFY(!board.isOpenByProgram());
}

// The board announced no beacon, or values that mean nothing: the window must not write what it
// shows there over what the board holds, until the user sets them.
void tst_Exchanges::writeRefusesWhatWasNotRead_data()
{
    QTest::addColumn<QByteArray>("announcement");
    QTest::addColumn<QString>("notRead");
    QTest::addColumn<QByteArray>("settings"); // what is written once the user set them
    QTest::addColumn<QByteArray>("beacon");

    // The settings alone are enough for the read to succeed; the three beacon fields then count as
    // not read.
    QTest::newRow("no beacon piece") << "\xC2\xA7" "0912003000010"_ba << u"Identificador CW, indicativo, intervalo"_s
                                     << "0912003000010"_ba << "1 PY2AB1"_ba;
    // Only the last digit, 7, is refused. The flag and the callsign are kept, so the beacon
    // written later differs in that digit alone.
    QTest::newRow("interval past the list") << "\xC2\xA7" "0912003000010CW=1PY2ABC7"_ba << u"intervalo"_s
                                            << "0912003000010"_ba << "1PY2ABC1"_ba;
    // The tenth and twelfth characters are X. The user's two clicks turn them into 1 and 0, and
    // "091200300X0X0" goes out as "0912003001000".
    QTest::newRow("flag bytes out of place") << "\xC2\xA7" "091200300X0X0CW=0PY2ABC2"_ba << u"Roger Bip, Onda Completa / Meia Onda"_s
                                             << "0912003001000"_ba << "0PY2ABC2"_ba;
}

void tst_Exchanges::writeRefusesWhatWasNotRead()
{
    QFETCH(QByteArray, announcement);
    QFETCH(QString, notRead);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, beacon);

    Bench bench;
    bench.board.setAnnouncement(announcement);
    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    // Such a read counts as a success: the write button comes on and no box shows. The gap is told
    // at the press of the write button.
    QTRY_VERIFY_WITH_TIMEOUT(bench.idle() && bench.writeButton()->isEnabled(), kExchangeMs);
    QCOMPARE(bench.boxes.texts, QStringList());

    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QTRY_COMPARE(bench.boxes.texts, QStringList{kNotRead.arg(notRead)});
    QVERIFY(bench.idle());
    QVERIFY(bench.writeButton()->isEnabled());
    // The refusal comes before anything is sent, even the wake-up byte.
    QCOMPARE(bench.board.received(), QByteArray());

    // The user sets what was not read, here to what the window showed; then it is written.
    bench.boxes.clear();
    auto *beaconBox = bench.get<QCheckBox>("chkbeacon");
    auto *callsign = bench.get<QLineEdit>("edtcallsign");
    auto *interval = bench.get<QComboBox>("cmbIntervalo");
    // The names in the expected message choose the controls to touch, so a field that was read is
    // left alone and must be written back as the board gave it.
    if (notRead.contains(u"indicativo"_s)) {
        // Ticked first, since the callsign and the interval can be set only with the beacon on, as
        // the refusal tells the user.
        QTest::mouseClick(beaconBox, Qt::LeftButton);
        QTest::keyClicks(callsign, u"py2ab"_s);
    }
    if (notRead.contains(u"intervalo"_s)) {
        // Fixes the starting point, so that the Down key lands on entry 1, the last digit of the
        // expected beacon.
        interval->setCurrentIndex(0);
        QTest::keyClick(interval, Qt::Key_Down);
    }
    if (notRead.contains(u"Roger Bip"_s)) {
        QTest::mouseClick(bench.get<QCheckBox>("CheckBox1"), Qt::LeftButton);
        QTest::mouseClick(bench.get<QRadioButton>("RadioButton2"), Qt::LeftButton);
    }
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kWriteDone}, kExchangeMs);
    QCOMPARE(bench.board.received(), "*" + settings + beacon);
}

// The monitor shares a write's line: what it reads there still reaches the write, and stopping it
// once the settings went leaves the write to finish.
void tst_Exchanges::monitorDuringAWrite_data()
{
    QTest::addColumn<bool>("stopAfterTheSettings");

    QTest::newRow("monitor on through the write") << false;
    QTest::newRow("monitor stopped after the settings text") << true;
}

void tst_Exchanges::monitorDuringAWrite()
{
    QFETCH(bool, stopAfterTheSettings);

    Bench bench;
    auto *monitor = bench.get<QPushButton>("ToggleBox1");
    bench.writeButton()->setEnabled(true);
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QTRY_VERIFY(bench.board.isOpenByProgram());
    monitor->setChecked(true);
    if (stopAfterTheSettings) {
        // By now the settings have arrived, and the stop must not end the write. In
        // portClosedUnderAWrite() the stop comes before the wake-up and does end it.
        QTRY_COMPARE_WITH_TIMEOUT(bench.board.received(), "*0512003000010"_ba, kExchangeMs);
        monitor->setChecked(false);
        QVERIFY(!bench.readButton()->isEnabled()); // the write gives the controls back at its end
    } else {
        // The monitor shows the acknowledgement it read; the success message below proves that the
        // write got it as well.
        QTRY_VERIFY_WITH_TIMEOUT(bench.get<QPlainTextEdit>("Memo1")->toPlainText().contains(u"CONFOK"_s),
                                 kExchangeMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kWriteDone}, kExchangeMs);
    QCOMPARE(bench.board.received(), "*0512003000010" "0      0"_ba);
    QTRY_VERIFY(!bench.board.isOpenByProgram());
    // The end of the write also switches off a monitor that was left running, since the port they
    // shared is closed.
    QTRY_VERIFY(bench.idle() && !monitor->isChecked());
}

// The monitor's stop closes a read's line and gives the controls back while the read's step is
// still due: a write started then is the only exchange, and nothing of the read shows in it.
void tst_Exchanges::readCutShortByTheMonitorLeavesNothingBehind()
{
    Bench bench;
    auto *monitor = bench.get<QPushButton>("ToggleBox1");
    QTest::mouseClick(bench.readButton(), Qt::LeftButton);
    QTRY_VERIFY(bench.board.isOpenByProgram());
    monitor->setChecked(true);
    monitor->setChecked(false);
    // The monitor's stop has enabled the button, so this test does not enable it by hand. The
    // press below comes before the read's step at 2.5 s, which would otherwise fall inside the
    // write.
    QVERIFY(bench.writeButton()->isEnabled());
    QTest::mouseClick(bench.writeButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bench.boxes.texts, QStringList{kWriteDone}, kExchangeMs);
    QCOMPARE(bench.board.received(), "*0512003000010" "0      0"_ba);
    QTRY_VERIFY(bench.idle());
    // Compared again once all is idle: a leftover step of the read would have added its "no
    // answer" box.
    QCOMPARE(bench.boxes.texts, QStringList{kWriteDone});
}

// The class is defined in a .cpp file, so the moc output has to be included below it for its
// signals and slots to link.
QTEST_MAIN(tst_Exchanges)
#include "tst_exchanges.moc"
