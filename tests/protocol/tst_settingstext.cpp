#include "protocol/settingstext.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

std::string raw(const QByteArray &text)
{
    return text.toStdString();
}

} // namespace

class tst_SettingsText : public QObject
{
    Q_OBJECT

private slots:
    void settingsText_data();
    void settingsText();
    void beaconText_data();
    void beaconText();
    void announcement_data();
    void announcement();
    void acknowledgement_data();
    void acknowledgement();
};

void tst_SettingsText::settingsText_data()
{
    QTest::addColumn<int>("sensitivity");
    QTest::addColumn<int>("releaseMs");
    QTest::addColumn<int>("antiLoopMs");
    QTest::addColumn<bool>("rogerBeep");
    QTest::addColumn<int>("tone");
    QTest::addColumn<bool>("fullWave");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("initial values") << 5 << 1200 << 300 << false << 0 << true << false << "0512003000010"_ba;
    QTest::newRow("extreme values") << 25 << 2000 << 500 << true << 9 << true << true << "2520005001911"_ba;
    QTest::newRow("lowest values, half wave") << 5 << 100 << 0 << false << 0 << false << false << "0501000000000"_ba;
    QTest::newRow("too wide is never cut")
        << 125 << 12000 << 5000 << false << 12 << true << false << "12512000500001210"_ba;
}

void tst_SettingsText::settingsText()
{
    QFETCH(int, sensitivity);
    QFETCH(int, releaseMs);
    QFETCH(int, antiLoopMs);
    QFETCH(bool, rogerBeep);
    QFETCH(int, tone);
    QFETCH(bool, fullWave);
    QFETCH(bool, debug);
    QFETCH(QByteArray, expected);

    const protocol::Settings settings{sensitivity, releaseMs, antiLoopMs, rogerBeep, tone, fullWave, debug};
    QCOMPARE(bytes(protocol::encodeSettings(settings)), expected);
}

void tst_SettingsText::beaconText_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("callsign");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("initial values") << false << ""_ba << 0 << "0      0"_ba;
    QTest::newRow("five characters") << true << "AB1CD"_ba << 2 << "1 AB1CD2"_ba;
    QTest::newRow("six characters unchanged") << true << "PY2ABC"_ba << 4 << "1PY2ABC4"_ba;
    QTest::newRow("longer is never cut") << false << "PY2ABCD"_ba << 1 << "0PY2ABCD1"_ba;
    QTest::newRow("padding counts bytes") << true
                                          << "\xC3\x87"
                                             "A"_ba
                                          << 0
                                          << "1   \xC3\x87"
                                             "A0"_ba;
}

void tst_SettingsText::beaconText()
{
    QFETCH(bool, enabled);
    QFETCH(QByteArray, callsign);
    QFETCH(int, interval);
    QFETCH(QByteArray, expected);

    QCOMPARE(bytes(protocol::encodeBeacon({enabled, raw(callsign), interval})), expected);
}

void tst_SettingsText::announcement_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("settingsText"); // decoded settings, encoded again
    QTest::addColumn<bool>("hasBeacon");
    QTest::addColumn<QByteArray>("beaconText");

    // Settings are compared through the encoder: decode and encode are each other's inverse
    // for values in range, and the rows stay readable as the board's own text.
    QTest::newRow("settings only") << "x\xC2\xA7"
                                      "0512003000010"_ba
                                   << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("settings and beacon") << "boot\r\n\xC2\xA7"
                                            "2520005001911 CW=1 AB1CD2\r\n"_ba
                                         << true << "2520005001911"_ba << true << "1 AB1CD2"_ba;
    QTest::newRow("numbers as read") << "\xC2\xA7"
                                        "3099999900000CW=0      9"_ba
                                     << true
                                     << "30999999000"
                                        "00"_ba
                                     << true << "0      9"_ba;
    QTest::newRow("flags only for 0x31") << "\xC2\xA7"
                                            "05120030020x2CW=x   ABC0"_ba
                                         << true << "0512003000000"_ba << true << "0   ABC0"_ba;
    QTest::newRow("callsign trimmed of blanks and controls") << "\xC2\xA7"
                                                                "0512003000010CW=1\tPY2\x01 3"_ba
                                                             << true << "0512003000010"_ba << true << "1   PY23"_ba;
    QTest::newRow("beacon piece short") << "\xC2\xA7"
                                           "0512003000010CW=1 AB1C"_ba
                                        << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("beacon interval not a digit") << "\xC2\xA7"
                                                    "0512003000010CW=1 AB1CDx"_ba
                                                 << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("tag with nothing after it") << "\xC2\xA7"
                                                  "0512003000010CW="_ba
                                               << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("tag only after a second separator") << "\xC2\xA7"
                                                          "0512003000010\xC2\xA7"
                                                          "CW=1 AB1CD2"_ba
                                                       << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("beacon cut by a zero byte") << QByteArray("\xC2\xA7"
                                                             "0512003000010CW=1 A\0CD2",
                                                             25)
                                               << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("no separator") << "0512003000010"_ba << false << ""_ba << false << ""_ba;
    QTest::newRow("separator at the end") << "0512003000010\xC2\xA7"_ba << false << ""_ba << false << ""_ba;
    QTest::newRow("settings piece short") << "\xC2\xA7"
                                             "051200300001"_ba
                                          << false << ""_ba << false << ""_ba;
    QTest::newRow("settings cut by a second separator") << "\xC2\xA7"
                                                           "05120030\xC2\xA7"
                                                           "00010"_ba
                                                        << false << ""_ba << false << ""_ba;
    QTest::newRow("letter in a number") << "\xC2\xA7"
                                           "05120A3000010CW=1 AB1CD2"_ba
                                        << false << ""_ba << false << ""_ba;
    QTest::newRow("tone not a digit") << "\xC2\xA7"
                                         "0512003001-10"_ba
                                      << false << ""_ba << false << ""_ba;
    QTest::newRow("sign in a number") << "\xC2\xA7"
                                         "-512003000010"_ba
                                      << false << ""_ba << false << ""_ba;
    QTest::newRow("zero byte inside settings") << QByteArray("\xC2\xA7"
                                                             "05120\0003000010",
                                                             15)
                                               << false << ""_ba << false << ""_ba;
}

void tst_SettingsText::announcement()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, settingsText);
    QFETCH(bool, hasBeacon);
    QFETCH(QByteArray, beaconText);

    const auto decoded = protocol::decodeAnnouncement(raw(received));
    QCOMPARE(decoded.has_value(), accepted);
    if (!accepted)
        return;
    QVERIFY(protocol::hasAnnouncement(raw(received)));
    QCOMPARE(bytes(protocol::encodeSettings(decoded->settings)), settingsText);
    QCOMPARE(decoded->beacon.has_value(), hasBeacon);
    if (hasBeacon)
        QCOMPARE(bytes(protocol::encodeBeacon(*decoded->beacon)), beaconText);
}

void tst_SettingsText::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("acknowledged");

    QTest::newRow("marker inside") << "xONFOy"_ba << true;
    QTest::newRow("marker first") << "ONFOx"_ba << true;
    QTest::newRow("board's usual reply") << "\r\nCONFOK\r\n"_ba << true;
    QTest::newRow("marker at the very end") << "xONFO"_ba << false;
    QTest::newRow("nothing") << ""_ba << false;
    QTest::newRow("zero byte before the marker") << QByteArray("x\0ONFOy", 7) << false;
    QTest::newRow("zero byte right after the marker") << QByteArray("xONFO\0y", 7) << false;
    QTest::newRow("marker split") << "xONF ONFO"_ba << false;
}

void tst_SettingsText::acknowledgement()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, acknowledged);
    QCOMPARE(protocol::isAcknowledgement(raw(reply)), acknowledged);
}

QTEST_APPLESS_MAIN(tst_SettingsText)
#include "tst_settingstext.moc"
