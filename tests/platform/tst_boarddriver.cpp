#include "platform/boarddriver.h"
#include "platform/serialport.h"
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include "unescaped.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The shared driver between the exchange and a stand-in line, on a virtual clock: the table of a
// line's events and what the driver did on it is the page's driver's too (web/test).
class tst_BoardDriver : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void aLineClosedUnderTheExchangeEndsIt();
    void aLineHeldForTheWriteIsNotOpenedAgain();
    void bytesFoundByAReadAreThatReads();
};

namespace {

// A line that does what it is told and logs it, and brings what the test says when it says so.
class StandInLine : public platform::SerialLine
{
public:
    explicit StandInLine(const protocol::Millis &now)
        : m_now(now)
    {
    }

    bool Active() const override { return m_active; }
    bool isLineLost() const override { return m_lost; }
    void open() override
    {
        m_active = true;
        m_lost = false;
        log << u"open@%1"_s.arg(m_now);
    }
    void close() override
    {
        if (!m_active)
            return;
        m_active = false;
        m_writing = false;
        m_waiting.clear();
        log << u"close@%1"_s.arg(m_now);
        emit closed();
    }
    QByteArray readAvailable() override
    {
        if (!m_active)
            throw platform::SerialError("ComPort error: can not read from a closed port.");
        // As Qt's port looks at the system's buffer when read, and tells of what it found there
        // from inside the read.
        if (!m_system.isEmpty()) {
            m_waiting += std::exchange(m_system, QByteArray());
            emit dataArrived();
        }
        return std::exchange(m_waiting, QByteArray());
    }
    bool write(const QByteArray &bytes) override
    {
        if (!m_active || m_lost)
            return false;
        m_writing = true;
        log << u"write\"%1\"@%2"_s.arg(QString::fromLatin1(bytes)).arg(m_now);
        return true;
    }

    // Bytes the system holds that the port has not told of yet.
    void hold(const QByteArray &bytes) { m_system += bytes; }
    void bring(const QByteArray &bytes)
    {
        m_waiting += bytes;
        emit dataArrived();
    }
    void take()
    {
        if (std::exchange(m_writing, false))
            emit written(true);
    }
    void lose()
    {
        m_lost = true;
        m_writing = false;
        emit lineLost();
    }
    // Closed by someone else than the exchange (the window's monitor).
    void closeElsewhere() { close(); }

    QStringList log;

private:
    const protocol::Millis &m_now;
    bool m_active = false;
    bool m_lost = false;
    bool m_writing = false;
    QByteArray m_waiting;
    QByteArray m_system;
};

struct Rig
{
    protocol::Millis now = 0;
    StandInLine line{now};
    platform::BoardDriver driver{line};
    std::optional<protocol::Millis> deadline;

    Rig()
    {
        driver.setClock([this] { return now; });
        driver.armTimer = [this](protocol::Waiting waiting, int afterMs) {
            deadline = waiting == protocol::Waiting::Nothing ? std::nullopt : std::optional(now + afterMs);
            return true;
        };
    }

    // Time passes; each deadline comes at its own time.
    void wait(protocol::Millis ms)
    {
        const protocol::Millis until = now + ms;
        while (deadline && *deadline <= until) {
            now = *deadline;
            deadline.reset();
            driver.timeReached();
        }
        now = until;
    }

    QString ended() const
    {
        if (driver.running())
            return u"running"_s;
        const protocol::Report &report = driver.report();
        return u"=> %1 sent=%2"_s.arg(QLatin1String(protocol::nameOf(report.outcome)),
                                      QLatin1String(protocol::nameOf(report.sent)));
    }
};

protocol::NamedValues wantedAfter(const protocol::Report &read)
{
    protocol::NamedValues wanted = read.reading ? read.reading->values : protocol::defaultValues();
    protocol::valueOf(wanted, protocol::FieldId::Sensitivity) = protocol::numberValue(9);
    return wanted;
}

} // namespace

void tst_BoardDriver::events_data()
{
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QString>("expected");
    QFile file(QStringLiteral(DRIVER_EVENTS));
    QVERIFY2(file.open(QIODevice::ReadOnly), "the table of driver events is missing");
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> columns = line.split('\t');
        QVERIFY2(columns.size() == 3, line.constData());
        QTest::newRow(columns[0].constData()) << columns[1] << QString::fromUtf8(columns[2]);
    }
}

void tst_BoardDriver::events()
{
    QFETCH(QByteArray, events);
    QFETCH(QString, expected);
    Rig rig;
    for (const QByteArray &event : events.split(' ')) {
        if (event == "read") {
            rig.driver.startRead();
        } else if (event == "write") {
            rig.driver.startWrite(wantedAfter(rig.driver.report()), true);
        } else if (event.startsWith("rx=")) {
            rig.line.bring(QByteArray::fromStdString(unescaped(event.mid(3))));
        } else if (event == "taken") {
            rig.line.take();
        } else if (event == "lost") {
            rig.line.lose();
        } else if (event == "stopnow") {
            rig.driver.stop(protocol::Stop::Now);
        } else if (event.startsWith("wait=")) {
            rig.wait(event.mid(5).toLongLong());
        } else {
            QFAIL(qPrintable(u"an event nobody knows: "_s + QString::fromLatin1(event)));
        }
    }
    const QString actual = (rig.line.log + QStringList{rig.ended()}).join(u' ');
    if (actual != expected)
        qWarning().noquote() << "\n   got:" << actual << "\nwanted:" << expected;
    QCOMPARE(actual, expected);
}

// The window's monitor may close the line under a read or a write: the exchange ends there, and
// nothing more is written to a line that is closed.
void tst_BoardDriver::aLineClosedUnderTheExchangeEndsIt()
{
    Rig rig;
    rig.driver.startRead();
    rig.wait(100);
    rig.line.bring(QByteArray::fromStdString(std::string(protocol::kSeparator) + "0512003000010CW=1PY2ABC2"));
    rig.driver.startWrite(wantedAfter(rig.driver.report()), false);
    rig.wait(2310);
    rig.line.take();
    rig.wait(1010);
    rig.line.closeElsewhere();
    QCOMPARE(rig.ended(), u"=> closed sent=settings"_s);
    rig.wait(10000);
    QCOMPARE(rig.line.log, (QStringList{u"open@0"_s, u"close@100"_s, u"open@400"_s, u"write\"*\"@2400"_s,
                                        u"write\"0912003000010\"@3410"_s, u"close@3420"_s}));
}

// roipvoxctl over a network port: the read's line stays open, and the write goes on it.
void tst_BoardDriver::aLineHeldForTheWriteIsNotOpenedAgain()
{
    Rig rig;
    rig.driver.startRead(protocol::kReadWaitMs, true);
    rig.wait(100);
    rig.line.bring(QByteArray::fromStdString(std::string(protocol::kSeparator) + "0512003000010CW=1PY2ABC2"));
    QCOMPARE(rig.ended(), u"=> read sent=nothing"_s);
    QVERIFY(rig.line.Active());
    rig.driver.startWrite(wantedAfter(rig.driver.report()), false);
    rig.wait(2010);
    QCOMPARE(rig.line.log, (QStringList{u"open@0"_s, u"write\"*\"@2100"_s}));
    rig.line.take();
    rig.driver.stop(protocol::Stop::Now);
    QCOMPARE(rig.line.log.last(), u"close@2110"_s);

    // A read that holds a line it did not get the values on lets it go.
    Rig silent;
    silent.driver.startRead(protocol::kReadWaitMs, true);
    silent.wait(3000);
    QCOMPARE(silent.ended(), u"=> noAnswer sent=nothing"_s);
    QVERIFY(!silent.line.Active());
}

// What a read of the port finds in the system's buffer belongs to that read: thrown away with a
// discard (here a stale "CONFOK" that is no answer to the settings), never heard as an arrival
// from inside it, which would also run the exchange from within the read.
void tst_BoardDriver::bytesFoundByAReadAreThatReads()
{
    Rig rig;
    int finished = 0;
    QObject::connect(&rig.driver, &platform::BoardDriver::finished, [&] { ++finished; });
    rig.driver.startRead();
    rig.wait(100);
    rig.line.bring(QByteArray::fromStdString(std::string(protocol::kSeparator) + "0512003000010CW=1PY2ABC2"));
    rig.driver.startWrite(wantedAfter(rig.driver.report()), false);
    rig.wait(2310);
    rig.line.hold("CONFOK");
    rig.line.take(); // the wake-up went: what the line holds is thrown away
    rig.wait(1010);
    rig.line.take();
    rig.wait(2100); // the board never acknowledged
    QCOMPARE(rig.ended(), u"=> notAcknowledged sent=settings"_s);
    QCOMPARE(finished, 2);

    // Found as the time comes: the read ends once, after the read of the port is over.
    Rig late;
    QObject::connect(&late.driver, &platform::BoardDriver::finished, [&] { ++finished; });
    late.driver.startRead();
    late.line.hold(QByteArray::fromStdString(std::string(protocol::kSeparator) + "0512003000010CW=1PY2ABC2"));
    late.wait(2500);
    QCOMPARE(late.ended(), u"=> read sent=nothing"_s);
    QCOMPARE(late.line.log, (QStringList{u"open@0"_s, u"close@2500"_s}));
    QCOMPARE(finished, 3);
}

QTEST_GUILESS_MAIN(tst_BoardDriver)
#include "tst_boarddriver.moc"
