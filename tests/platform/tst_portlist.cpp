/*
 * Checks when a cached lister calls its listing function again: after a change in the watched
 * folder, at each request when the folder does not exist, and once in advance when told to list
 * ahead. The listing functions count their own calls, so the count tells a cached answer from a
 * new one. Waiting is done with qWait and the QTRY macros, which keep the event loop running
 * meanwhile.
 */
#include "platform/cachedportlister.h"

#include <QFile>

#include <atomic>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class tst_PortList : public QObject
{
    Q_OBJECT

private slots:
    void listsAgainOnlyAfterTheFolderChanged();
    void listsEveryTimeWithoutAWatch();
    void firstListingAhead();
};

void tst_PortList::listsAgainOnlyAfterTheFolderChanged()
{
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    int listings = 0;
    QByteArray system = "ttyUSB0";
    platform::CachedPortLister lister(devices.path(), [&] {
        ++listings;
        return system;
    });

    QCOMPARE(lister.portListText(), "ttyUSB0"_ba);
    // The listing would now give another text, but the folder is unchanged, so the requests below
    // must still get the old one.
    system = "ttyUSB0,ttyUSB1";
    for (int tick = 0; tick < 5; ++tick) {
        QCOMPARE(lister.portListText(), "ttyUSB0"_ba);
        QTest::qWait(10);
    }
    QCOMPARE(listings, 1);

    QFile node(devices.filePath(u"ttyUSB1"_s)); // an adapter plugged in
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    QTRY_COMPARE(lister.portListText(), "ttyUSB0,ttyUSB1"_ba);

    // One more look once the system has settled, then quiet again.
    const auto listingsAfterAsking = [&] {
        lister.portListText();
        return listings;
    };
    // Three is the first listing, one for the new node and one later look. QTRY evaluates the
    // lambda again at each try, so the lister keeps being asked.
    QTRY_COMPARE_WITH_TIMEOUT(listingsAfterAsking(), 3, 3000);
    QTest::qWait(100);
    QCOMPARE(lister.portListText(), "ttyUSB0,ttyUSB1"_ba);
    QCOMPARE(listings, 3);

    QVERIFY(node.remove()); // and pulled out
    system = "ttyUSB0";
    QTRY_COMPARE(lister.portListText(), "ttyUSB0"_ba);
}

void tst_PortList::listsEveryTimeWithoutAWatch()
{
    int listings = 0;
    platform::CachedPortLister lister(u"/nonexistent/devices"_s, [&] {
        ++listings;
        return "COM3"_ba;
    });
    QCOMPARE(lister.portListText(), "COM3"_ba);
    QCOMPARE(lister.portListText(), "COM3"_ba);
    QCOMPARE(listings, 2);
}

void tst_PortList::firstListingAhead()
{
    QTemporaryDir devices;
    // Atomic, so that the count can be read here even while a listing runs on another thread.
    std::atomic<int> listings = 0;
    platform::CachedPortLister lister(
        devices.path(),
        [&] {
            ++listings;
            return "ttyACM0"_ba;
        },
        platform::CachedPortLister::FirstListing::ListAhead);
    QTRY_COMPARE(listings.load(), 1); // under way before anybody asks
    QCOMPARE(lister.portListText(), "ttyACM0"_ba);
    QCOMPARE(lister.portListText(), "ttyACM0"_ba);
    QCOMPARE(listings.load(), 1);
}

QTEST_GUILESS_MAIN(tst_PortList)
#include "tst_portlist.moc"
