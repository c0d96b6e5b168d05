/*
 * Checks which port names platform::sysfsPortNames gives, and in what order, for a made-up sysfs
 * tree and device folder. Each row describes its ttys as text; the test splits them, has
 * FakeSystem build folders and links for each, and compares the names returned with the row's
 * list. A folder without any sysfs content must give no value at all, which is a different answer
 * from an empty list.
 */
#include "platform/sysfsports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A sysfs tree and a device folder as the kernel lays them out, made of folders and links.
class FakeSystem
{
public:
    QString sys() const { return m_root.filePath(u"sys"_s); }
    QString dev() const { return m_root.filePath(u"dev"_s); }

    // A tty under the parent device at parentPath (below sys/devices) bound to driver; with no
    // parent, a virtual one.
    void addTty(const QString &name, const QString &parentPath = {}, const QString &driver = {})
    {
        QDir root(sys());
        QString tty;
        if (parentPath.isEmpty()) {
            tty = sys() + u"/devices/virtual/tty/"_s + name;
            // A QVERIFY that fails here returns from addTty alone: the row is marked as failed,
            // but the calling test goes on.
            QVERIFY(root.mkpath(tty));
        } else {
            const QString parent = sys() + u"/devices/"_s + parentPath;
            tty = parent + u"/tty/"_s + name;
            QVERIFY(root.mkpath(tty));
            QVERIFY(QFile::link(parent, tty + u"/device"_s));
            // Ttys may share a parent, as ttyS0 and ttyS1 do below platform/serial8250. The driver
            // link is then made for the first of them, because QFile::link fails where the name
            // already exists.
            if (!driver.isEmpty() && !QFile::exists(parent + u"/driver"_s)) {
                const QString bound = sys() + u"/bus/any/drivers/"_s + driver;
                QVERIFY(root.mkpath(bound));
                QVERIFY(QFile::link(bound, parent + u"/driver"_s));
            }
        }
        QVERIFY(root.mkpath(sys() + u"/class/tty"_s));
        QVERIFY(QFile::link(tty, sys() + u"/class/tty/"_s + name));
        // A node that is no UART: the serial8250 check must find it wanting.
        QDir(m_root.path()).mkpath(u"dev"_s);
        QFile node(dev() + u"/"_s + name);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }

private:
    // Removed with all its contents when the FakeSystem goes out of scope, so each row starts from
    // an empty tree.
    QTemporaryDir m_root;
};

} // namespace

class tst_SysfsPorts : public QObject
{
    Q_OBJECT

private slots:
    void portsByQtsRules_data();
    void portsByQtsRules();
    void noSysfs();
};

void tst_SysfsPorts::portsByQtsRules_data()
{
    QTest::addColumn<QStringList>("ttys"); // name|parent below sys/devices|driver
    QTest::addColumn<QByteArrayList>("listed");

    QTest::newRow("USB adapters") << QStringList{u"ttyUSB0|pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0|ftdi_sio"_s,
                                                 u"ttyACM0|pci0000:00/usb1/1-3/1-3:1.0|cdc_acm"_s}
                                  << QByteArrayList{"ttyUSB0", "ttyACM0"};
    QTest::newRow("virtual consoles are no ports")
        << QStringList{u"tty0"_s, u"tty1"_s, u"console"_s, u"ptmx"_s, u"ttyUSB0|pci0000:00/usb1/1-2|ftdi_sio"_s}
        << QByteArrayList{"ttyUSB0"};
    QTest::newRow("serial8250 nodes without a UART") << QStringList{u"ttyS0|platform/serial8250|serial8250"_s,
                                                                    u"ttyS1|platform/serial8250|serial8250"_s}
                                                     << QByteArrayList{};
    // The order follows the path and not the name: platform/... comes before pnp0/..., so ttyAMA0
    // is expected first although the row adds it second.
    QTest::newRow("built-in UARTs on other drivers")
        << QStringList{u"ttyS4|pnp0/00:04|serial"_s, u"ttyAMA0|platform/fe201000.serial|uart-pl011"_s}
        << QByteArrayList{"ttyAMA0", "ttyS4"};
    // The rfcomm names mark the limits: 0 and 255 are listed, 256 and a name without a number are
    // not.
    QTest::newRow("ports without a parent")
        << QStringList{u"rfcomm0"_s, u"rfcomm255"_s, u"rfcomm256"_s, u"rfcommx"_s, u"ttyGS0"_s, u"tnt0"_s, u"ttyprintk"_s}
        << QByteArrayList{"rfcomm0", "rfcomm255", "tnt0", "ttyGS0"};
    // By path, one folder name at a time: 1-2 comes before 1-2.1, though '.' sorts before '/'.
    QTest::newRow("path order") << QStringList{u"ttyUSB1|pci0000:00/usb1/1-2.1/1-2.1:1.0|pl2303"_s,
                                               u"rfcomm0"_s, u"ttyUSB0|pci0000:00/usb1/1-2/1-2:1.0|ftdi_sio"_s,
                                               u"ttyAMA0|platform/fe201000.serial|uart-pl011"_s}
                                << QByteArrayList{"ttyUSB0", "ttyUSB1", "ttyAMA0", "rfcomm0"};
}

void tst_SysfsPorts::portsByQtsRules()
{
    QFETCH(QStringList, ttys);
    QFETCH(QByteArrayList, listed);

    FakeSystem system;
    for (const QString &tty : ttys) {
        // A row entry such as "tty0" has a single part; value() then gives empty strings for
        // parent and driver, and addTty makes a virtual tty.
        const QStringList parts = tty.split(u'|');
        system.addTty(parts.value(0), parts.value(1), parts.value(2));
    }
    const auto names = platform::sysfsPortNames(system.sys(), system.dev());
    // Must hold a value even in the row that expects no ports, as the tree is there; it is also
    // what makes the dereference below valid.
    QVERIFY(names);
    QCOMPARE(*names, listed);
}

void tst_SysfsPorts::noSysfs()
{
    QTemporaryDir empty;
    QCOMPARE(platform::sysfsPortNames(empty.path(), empty.path()), std::nullopt);
}

QTEST_GUILESS_MAIN(tst_SysfsPorts)
#include "tst_sysfsports.moc"
