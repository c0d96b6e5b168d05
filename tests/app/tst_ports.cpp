/*
 * Checks how the window's port selector follows a changing list of serial ports. The tests give
 * the window a lister over a shared FakePorts, change the list with set(), and compare the
 * selector's entries and current index. A list that grows is appended to the entries already
 * shown, while one that shrinks replaces them. A change that comes while a port is open is held
 * until the port is closed. Ports named by the user go through ExtraPortsLister, which adds them
 * behind the system's own.
 */
#include "app/Unit1.h"

#include "boardsimulator.h"
#include "fakeportlister.h"
#include "platform/extraports.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Returns the entries in selector order with the blank one and repeats included, since the tests
// compare whole lists.
QStringList items(const QComboBox *selector)
{
    QStringList all;
    for (int i = 0; i < selector->count(); ++i)
        all << selector->itemText(i);
    return all;
}

// Marks a row that leaves the selector alone. It cannot be -1, because setCurrentIndex(-1) is a
// real action that clears the choice, and one row uses it.
constexpr int kNoChoice = -2;

} // namespace

class tst_Ports : public QObject
{
    Q_OBJECT

private slots:
    void followsPorts_data();
    void followsPorts();
    void portPluggedInBetweenListingsIsShown();
    void heldWhilePortOpen();
    void portsNamedAtStart_data();
    void portsNamedAtStart();
    void longPathsShownWhole();
};

void tst_Ports::followsPorts_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("choose"); // an index the user picks before the change
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<QStringList>("expectedItems");
    QTest::addColumn<int>("expectedIndex");

    QTest::newRow("one port") << "COM3"_ba << kNoChoice << "COM3"_ba << QStringList{u"COM3"_s} << 0;
    // Two ports put a single-space entry in front, and that entry is current, so no port is chosen
    // until the user picks one.
    QTest::newRow("several ports") << "COM3,COM4"_ba << kNoChoice << "COM3,COM4"_ba
                                   << QStringList{u" "_s, u"COM3"_s, u"COM4"_s} << 0;
    QTest::newRow("no port") << ""_ba << kNoChoice << ""_ba << QStringList{} << -1;
    // Whitespace around the text must not become part of a port name.
    QTest::newRow("blanks around the list")
        << " \tCOM3\r\n"_ba << kNoChoice << " \tCOM3\r\n"_ba << QStringList{u"COM3"_s} << 0;
    // Three entries, the blank included, plus the three ports of the new list make six. COM3 and
    // COM4 appear twice, and no second blank is added.
    QTest::newRow("a port appearing appends all")
        << "COM3,COM4"_ba << kNoChoice << "COM3,COM4,COM7"_ba
        << QStringList{u" "_s, u"COM3"_s, u"COM4"_s, u"COM3"_s, u"COM4"_s, u"COM7"_s} << 0;
    // Index 2 is the first COM4; appending behind it leaves the index as it is.
    QTest::newRow("appending keeps the choice")
        << "COM3,COM4"_ba << 2 << "COM3,COM4,COM7"_ba
        << QStringList{u" "_s, u"COM3"_s, u"COM4"_s, u"COM3"_s, u"COM4"_s, u"COM7"_s} << 2;
    // Going from two ports to one replaces the entries. COM4 was chosen and is the port that
    // remains, yet it is left unselected. Compare "none to one", where the single port is
    // selected.
    QTest::newRow("several to one, one was chosen") << "COM3,COM4"_ba << 2 << "COM4"_ba << QStringList{u"COM4"_s} << -1;
    QTest::newRow("several to none") << "COM3,COM4"_ba << kNoChoice << ""_ba << QStringList{} << -1;
    QTest::newRow("none to one") << ""_ba << kNoChoice << "COM3"_ba << QStringList{u"COM3"_s} << 0;
    // One entry plus two appended makes three, without a blank in front. The choice was cleared
    // before the change, and the refresh selects index 0.
    QTest::newRow("one to several, nothing chosen")
        << "COM3"_ba << -1 << "COM3,COM4"_ba << QStringList{u"COM3"_s, u"COM3"_s, u"COM4"_s} << 0;
}

void tst_Ports::followsPorts()
{
    QFETCH(QByteArray, start);
    QFETCH(int, choose);
    QFETCH(QByteArray, now);
    QFETCH(QStringList, expectedItems);
    QFETCH(int, expectedIndex);

    auto ports = std::make_shared<FakePorts>(FakePorts{start});
    Tfrm frm(std::make_unique<FakePortLister>(ports));
    frm.show();
    auto *selector = frm.findChild<QComboBox *>(u"cmbSerial"_s);
    if (choose != kNoChoice)
        selector->setCurrentIndex(choose);
    ports->set(now);

    // At once: nothing waits for a tick.
    QCOMPARE(items(selector), expectedItems);
    // The device folder changes again, the list does not: nothing changes in the selector.
    const int callsBefore = ports->calls;
    ports->set(now);
    // The rising call count proves that the window asked for the list again and found it
    // unchanged, so the equal entries below are not just the result of a missed notice.
    QVERIFY(ports->calls > callsBefore);
    QCOMPARE(items(selector), expectedItems);
    QCOMPARE(selector->currentIndex(), expectedIndex);
    // Index -1 has no entry behind it, so at() must not be reached for it; the selector's text is
    // then empty.
    QCOMPARE(selector->currentText(), expectedIndex < 0 ? QString() : expectedItems.at(expectedIndex));
}

void tst_Ports::portPluggedInBetweenListingsIsShown()
{
    auto ports = std::make_shared<FakePorts>(FakePorts{"ttyUSB0"});
    // Takes effect after the window's first listing, so the second port turns up between that
    // listing and the next.
    ports->afterNextCall = "ttyUSB0,ttyUSB1";
    Tfrm frm(std::make_unique<FakePortLister>(ports));
    frm.show();
    auto *selector = frm.findChild<QComboBox *>(u"cmbSerial"_s);
    ports->set(ports->text); // the system tells of a change; the list is what it became
    // Appended, as a refresh appends: what matters is that ttyUSB1 is there at all.
    QCOMPARE(items(selector), (QStringList{u"ttyUSB0"_s, u"ttyUSB0"_s, u"ttyUSB1"_s}));
}

void tst_Ports::heldWhilePortOpen()
{
    BoardSimulator board;
    QVERIFY(board.isValid());
    board.setSilent(true);
    auto ports = std::make_shared<FakePorts>(FakePorts{board.portPath().toUtf8()});
    Tfrm frm(std::make_unique<FakePortLister>(ports));
    frm.show();
    auto *selector = frm.findChild<QComboBox *>(u"cmbSerial"_s);
    auto *monitor = frm.findChild<QPushButton *>(u"ToggleBox1"_s);
    // A single port is selected without the user's help, so the monitor has a port to open.
    QCOMPARE(selector->currentText(), board.portPath());

    monitor->setChecked(true);
    QTRY_VERIFY(board.isOpenByProgram());
    // The selector has to keep its entry while the port is open; the 400 ms wait gives a refresh
    // that comes too early time to show.
    ports->set("COM9");
    QTest::qWait(400);
    QCOMPARE(items(selector), QStringList{board.portPath()});

    // Closing the port lets the held change through, and COM9 replaces the old path.
    monitor->setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(items(selector), QStringList{u"COM9"_s}, 2000);
    // The port was chosen before the refresh, so nothing is chosen after it.
    QCOMPARE(selector->currentIndex(), -1);
}

void tst_Ports::portsNamedAtStart_data()
{
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("expectedItems");
    // What the system lists afterwards. The named ports stay even when this is empty, as in the
    // first row, where two ports shrink to one and the entries are replaced.
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<QStringList>("laterItems");

    // Named ports join the end of the system's list, and the selector's rules stay as they are.
    QTest::newRow("beside one system port") << "ttyUSB0"_ba << QStringList{u"/dev/pts/7"_s}
                                            << QStringList{u" "_s, u"ttyUSB0"_s, u"/dev/pts/7"_s} << ""_ba
                                            << QStringList{u"/dev/pts/7"_s};
    // The list grows from one port to two, so both are appended to the entry already there: 1 + 2
    // = 3, with the named port shown twice.
    QTest::newRow("no system port") << ""_ba << QStringList{u"/dev/rfcomm0"_s} << QStringList{u"/dev/rfcomm0"_s}
                                    << "ttyACM0"_ba << QStringList{u"/dev/rfcomm0"_s, u"ttyACM0"_s, u"/dev/rfcomm0"_s};
    // The named ttyUSB0 is in the system's list already and is not added again: the blank, one
    // system port and two new names make four entries.
    QTest::newRow("several, one listed already")
        << "ttyUSB0"_ba << QStringList{u"/dev/pts/7"_s, u"ttyUSB0"_s, u"/dev/pts/8"_s}
        << QStringList{u" "_s, u"ttyUSB0"_s, u"/dev/pts/7"_s, u"/dev/pts/8"_s} << "ttyUSB0"_ba
        << QStringList{u" "_s, u"ttyUSB0"_s, u"/dev/pts/7"_s, u"/dev/pts/8"_s};
}

void tst_Ports::portsNamedAtStart()
{
    QFETCH(QByteArray, system);
    QFETCH(QStringList, named);
    QFETCH(QStringList, expectedItems);
    QFETCH(QByteArray, later);
    QFETCH(QStringList, laterItems);

    auto ports = std::make_shared<FakePorts>(system);
    Tfrm frm(std::make_unique<platform::ExtraPortsLister>(std::make_unique<FakePortLister>(ports), named));
    frm.selectPort(named.constFirst());
    auto *selector = frm.findChild<QComboBox *>(u"cmbSerial"_s);
    QCOMPARE(items(selector), expectedItems);
    QCOMPARE(selector->currentText(), named.constFirst()); // the user named it: it is chosen

    ports->set(later);
    QCOMPARE(items(selector), laterItems);
}

void tst_Ports::longPathsShownWhole()
{
    const QString path = u"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s;
    auto ports = std::make_shared<FakePorts>("ttyUSB0"_ba);
    Tfrm frm(std::make_unique<platform::ExtraPortsLister>(std::make_unique<FakePortLister>(ports), QStringList{path}));
    frm.selectPort(path);
    frm.show();
    auto *selector = frm.findChild<QComboBox *>(u"cmbSerial"_s);

    QCOMPARE(items(selector), (QStringList{u" "_s, u"ttyUSB0"_s, path})); // the texts the exchanges open
    QCOMPARE(selector->toolTip(), path);
    // The closed selector is narrower than the path, so the tool tip and the opened list have to
    // show it in full. The list's minimum width must therefore exceed the width of the text.
    QVERIFY(selector->width() < selector->fontMetrics().horizontalAdvance(path)); // it would be cut
    QVERIFY(selector->view()->minimumWidth() > selector->view()->fontMetrics().horizontalAdvance(path));
    // The tool tip follows the current entry and is not fixed to the long path.
    selector->setCurrentIndex(1);
    QCOMPARE(selector->toolTip(), u"ttyUSB0"_s);
}

QTEST_MAIN(tst_Ports)
#include "tst_ports.moc"
