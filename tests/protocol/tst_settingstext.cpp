#include "protocol/settingstext.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

QByteArray bytes(const std::optional<std::string> &text)
{
    return text ? QByteArray::fromStdString(*text) : QByteArray();
}

std::string raw(const QByteArray &text)
{
    return text.toStdString();
}

QString text(const std::optional<std::string> &problem)
{
    return problem ? QString::fromStdString(*problem) : QString();
}

// The decoded numbers in the settings text's places, unchecked: an announcement may hold what
// the encoder refuses.
QByteArray asRead(const protocol::Settings &s)
{
    const auto padded = [](int value, int width) { return QByteArray::number(value).rightJustified(width, '0'); };
    return padded(s.sensitivity, 2) + padded(s.releaseMs, 4) + padded(s.antiLoopMs, 3) + (s.rogerBeep ? "1" : "0")
        + QByteArray::number(s.rogerTone) + (s.fullWave ? "1" : "0") + (s.debug ? "1" : "0");
}

QByteArray asRead(const protocol::Beacon &b)
{
    return (b.enabled ? "1" : "0") + QByteArray::fromStdString(b.callsign).rightJustified(6, ' ')
        + QByteArray::number(b.interval);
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
    void lineEnds_data();
    void lineEnds();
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
    QTest::addColumn<QByteArray>("expected"); // null: refused
    QTest::addColumn<QString>("problem");

    QTest::newRow("initial values") << 5 << 1200 << 300 << false << 0 << true << false << "0512003000010"_ba << u""_s;
    QTest::newRow("extreme values") << 25 << 2000 << 500 << true << 9 << true << true << "2520005001911"_ba << u""_s;
    QTest::newRow("lowest values, half wave")
        << 5 << 100 << 0 << false << 0 << false << false << "0501000000000"_ba << u""_s;
    // Three digits where two stand would shift every field after them.
    QTest::newRow("sensitivity too wide") << 125 << 1200 << 300 << false << 0 << true << false << QByteArray()
                                          << u"sensitivity: 125 is out of range (5 to 25)"_s;
    QTest::newRow("sensitivity below") << 4 << 1200 << 300 << false << 0 << true << false << QByteArray()
                                       << u"sensitivity: 4 is out of range (5 to 25)"_s;
    QTest::newRow("release past 2000") << 5 << 2001 << 300 << false << 0 << true << false << QByteArray()
                                       << u"release_ms: 2001 is out of range (100 to 2000)"_s;
    QTest::newRow("anti-loop negative") << 5 << 1200 << -1 << false << 0 << true << false << QByteArray()
                                        << u"anti_loop_ms: -1 is out of range (0 to 500)"_s;
    QTest::newRow("tone below the first") << 5 << 1200 << 300 << false << -1 << true << false << QByteArray()
                                          << u"roger_tone: 0 is out of range (1 to 10)"_s;
    QTest::newRow("tone past the tenth") << 5 << 1200 << 300 << false << 10 << true << false << QByteArray()
                                         << u"roger_tone: 11 is out of range (1 to 10)"_s;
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
    QFETCH(QString, problem);

    const protocol::Settings settings{sensitivity, releaseMs, antiLoopMs, rogerBeep, tone, fullWave, debug};
    const auto encoded = protocol::encodeSettings(settings);
    QCOMPARE(encoded.has_value(), !expected.isNull());
    QCOMPARE(bytes(encoded), expected);
    QCOMPARE(text(protocol::settingsProblem(settings)), problem);
}

void tst_SettingsText::beaconText_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("callsign");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QByteArray>("expected"); // null: refused
    QTest::addColumn<QString>("problem");

    QTest::newRow("initial values") << false << ""_ba << 0 << "0      0"_ba << u""_s;
    QTest::newRow("five characters") << true << "AB1CD"_ba << 2 << "1 AB1CD2"_ba << u""_s;
    QTest::newRow("six characters unchanged") << true << "PY2ABC"_ba << 4 << "1PY2ABC4"_ba << u""_s;
    QTest::newRow("blanks kept in place") << true << "AB  "_ba << 0 << "1  AB  0"_ba << u""_s;
    // Either would push the interval out of the eighth place.
    QTest::newRow("seven characters") << false << "PY2ABCD"_ba << 1 << QByteArray()
                                      << u"callsign: \"PY2ABCD\" is too long (0 to 6 printable ASCII characters)"_s;
    QTest::newRow("two bytes in one character") << true << "\xC3\x87" "A"_ba << 0 << QByteArray()
                                                << u"callsign: holds a character outside printable ASCII (0 to 6 "
                                                   "printable ASCII characters)"_s;
    QTest::newRow("interval past the list") << true << "AB1CD"_ba << 5 << QByteArray()
                                            << u"beacon_interval_min: not an interval the board has (10, 20, 30, 60, "
                                               "80 minutes)"_s;
    QTest::newRow("interval with no index") << true << "AB1CD"_ba << -1 << QByteArray()
                                            << u"beacon_interval_min: not an interval the board has (10, 20, 30, 60, "
                                               "80 minutes)"_s;
}

void tst_SettingsText::beaconText()
{
    QFETCH(bool, enabled);
    QFETCH(QByteArray, callsign);
    QFETCH(int, interval);
    QFETCH(QByteArray, expected);
    QFETCH(QString, problem);

    const protocol::Beacon beacon{enabled, raw(callsign), interval};
    const auto encoded = protocol::encodeBeacon(beacon);
    QCOMPARE(encoded.has_value(), !expected.isNull());
    QCOMPARE(bytes(encoded), expected);
    QCOMPARE(text(protocol::beaconProblem(beacon)), problem);
}

void tst_SettingsText::announcement_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("settingsText"); // decoded settings, encoded again
    QTest::addColumn<bool>("hasBeacon");
    QTest::addColumn<QByteArray>("beaconText");

    // Compared in the texts' places, so that the rows stay readable as the board's own text.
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
    QCOMPARE(asRead(decoded->settings), settingsText);
    QCOMPARE(decoded->beacon.has_value(), hasBeacon);
    if (hasBeacon)
        QCOMPARE(asRead(*decoded->beacon), beaconText);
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

void tst_SettingsText::lineEnds_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArray>("normalised");

    QTest::newRow("each kind once") << QByteArrayList{"a\r\nb\rc\nd"_ba} << "a\nb\nc\nd"_ba;
    QTest::newRow("CR LF split between reads") << QByteArrayList{"a\r"_ba, "\nb"_ba} << "a\nb"_ba;
    QTest::newRow("LF CR is two line ends") << QByteArrayList{"a\n\rb"_ba} << "a\n\nb"_ba;
    QTest::newRow("CR CR LF is two") << QByteArrayList{"\r"_ba, "\r"_ba, "\n"_ba} << "\n\n"_ba;
    QTest::newRow("an empty read keeps the CR") << QByteArrayList{"a\r"_ba, ""_ba, "\n"_ba} << "a\n"_ba;
}

void tst_SettingsText::lineEnds()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, normalised);

    protocol::LineEnds ends;
    QByteArray all;
    for (const QByteArray &read : reads)
        all += bytes(ends.normalised(raw(read)));
    QCOMPARE(all, normalised);
}

QTEST_APPLESS_MAIN(tst_SettingsText)
#include "tst_settingstext.moc"
