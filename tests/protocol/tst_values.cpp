/*
 * Data-driven tests of how protocol/ turns a board's announcement or a profile entry into named
 * values, and those values back into wire text. Announcements go through readingOf(), which
 * decodes and reads literal bytes; small helpers then flatten parts of the result into one string,
 * so a failed comparison shows them together. An announced number out of range is limited and an
 * unusable value becomes unknown, while a bad profile entry is refused with a message. The tests
 * share no state: each row carries its own input and expected results.
 */
#include "protocol/values.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class tst_Values : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: limitedValues_data() fills a table, then limitedValues()
    // runs once for each row. Renaming one of a pair without the other separates the test from its
    // rows.
    void limitedValues_data();
    void limitedValues();
    void beaconAsKept_data();
    void beaconAsKept();
    void callsign_data();
    void callsign();
    void profileEntry_data();
    void profileEntry();
    void namedValues_data();
    void namedValues();
};

namespace {

// Takes the raw bytes, section sign included. Bytes that do not decode end the whole program
// through qFatal() instead of failing one row, so a malformed announcement cannot be a test case
// here.
protocol::Reading readingOf(const QByteArray &received)
{
    const auto announcement = protocol::decodeAnnouncement(received.toStdString());
    if (!announcement)
        qFatal("the test's announcement does not decode");
    return protocol::readAnnouncement(*announcement);
}

// "sensitivity 30->25" for each value announced outside its range.
QString limitedText(const protocol::Reading &reading)
{
    QStringList parts;
    // The order is the reading's own, so the expected strings fix that order too. Nothing limited
    // gives an empty string.
    for (const protocol::Limited &limited : reading.limited) {
        parts << u"%1 %2->%3"_s.arg(QString::fromLatin1(protocol::field(limited.field).key))
                     .arg(limited.announced)
                     .arg(limited.shown);
    }
    return parts.join(u", "_s);
}

// "key=value" for each field, as a profile writes the value.
QString namedText(const protocol::NamedValues &values)
{
    // The text follows the order and length of kFields, so adding or moving a field changes the
    // expected string of every namedValues() row.
    QStringList parts;
    for (const protocol::Field &field : protocol::kFields)
        parts << QString::fromLatin1(field.key) + u'=' + QString::fromStdString(protocol::valueOf(values, field.id).json);
    return parts.join(u' ');
}

QString unknownText(const protocol::NamedValues &values)
{
    QStringList keys;
    for (const protocol::FieldId id : protocol::unknownFields(values))
        keys << QString::fromLatin1(protocol::field(id).key);
    return keys.join(u' ');
}

} // namespace

void tst_Values::limitedValues_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("settingsShown");
    QTest::addColumn<QString>("limited");

    // The thirteen digits divide as 05 1200 300 0 0 1 0: sensitivity, release_ms, anti_loop_ms,
    // roger_beep, roger_tone, wave, debug. The literal is broken after the section sign because a
    // hex escape takes in all hex digits that follow it, and would swallow the 05.
    QTest::newRow("all within") << "\xC2\xA7" "0512003000010"_ba << "0512003000010"_ba << QString();
    QTest::newRow("sensitivity high") << "\xC2\xA7" "3012003000010"_ba << "2512003000010"_ba
                                      << u"sensitivity 30->25"_s;
    // 00 9999 999 becomes 05 2000 500: one value is raised and two are lowered in the same
    // announcement, and the last four digits stay as they were.
    QTest::newRow("every number out") << "\xC2\xA7" "0099999990010"_ba << "0520005000010"_ba
                                      << u"sensitivity 0->5, release_ms 9999->2000, anti_loop_ms 999->500"_s;
    // 0050 is raised to 0100; the encoder must keep the leading zero, or the digits after it would
    // shift.
    QTest::newRow("release low") << "\xC2\xA7" "1000503000010"_ba << "1001003000010"_ba << u"release_ms 50->100"_s;
}

void tst_Values::limitedValues()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, settingsShown);
    QFETCH(QString, limited);

    const protocol::Reading reading = readingOf(received);
    // Encoding the values again shows that the limited numbers are what is kept, not just what is
    // reported. An encoder that returns nothing shows up as "refused" in the failure message.
    QCOMPARE(QByteArray::fromStdString(protocol::encodePiece(protocol::Piece::Settings, reading.values).value_or("refused")),
             settingsShown);
    QCOMPARE(limitedText(reading), limited);
}

void tst_Values::beaconAsKept_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("beaconKnown");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<bool>("intervalKnown");

    QTest::newRow("no tag") << "\xC2\xA7" "0512003000010"_ba << false << QString() << false;
    // After CW= come one flag byte, six bytes of callsign and one digit of interval index: 1, "
    // AB1CD", 2. The blank that pads the callsign on the left is not part of the kept text.
    QTest::newRow("plain") << "\xC2\xA7" "0512003000010CW=1 AB1CD2"_ba << true << u"AB1CD"_s << true;
    QTest::newRow("lower case raised") << "\xC2\xA7" "0512003000010CW=1 ab1cd4"_ba << true << u"AB1CD"_s << true;
    // The interval list has five entries (10, 20, 30, 60, 80), so index 7 has no value; the flag
    // and the callsign beside it stay known.
    QTest::newRow("interval past the list") << "\xC2\xA7" "0512003000010CW=1PY2ABC7"_ba << true << u"PY2ABC"_s
                                            << false;
    // The six callsign bytes are PY, the two bytes of one accented letter, and AB; the final 1 is
    // the interval index. Width is counted in bytes before anything is dropped, so four characters
    // remain.
    QTest::newRow("bytes outside ASCII dropped") << "\xC2\xA7" "0512003000010CW=0PY\xC3\xA9" "AB1"_ba << true
                                                 << u"PYAB"_s << true;
}

void tst_Values::beaconAsKept()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, beaconKnown);
    QFETCH(QString, callsign);
    QFETCH(bool, intervalKnown);

    using protocol::FieldId;
    const protocol::Reading reading = readingOf(received);
    const protocol::ProfileValue &kept = protocol::valueOf(reading.values, FieldId::Callsign);
    // The type tells whether the beacon piece came, not the text: a known callsign may be empty
    // and is still a String.
    QCOMPARE(kept.type == protocol::ProfileValue::Type::String, beaconKnown);
    QCOMPARE(QString::fromStdString(kept.text), callsign);
    QCOMPARE(protocol::valueOf(reading.values, FieldId::BeaconInterval).type == protocol::ProfileValue::Type::Number,
             intervalKnown);
    // An index past the list is noted with what was announced; a piece that did not come is not.
    QCOMPARE(reading.unlisted.size(), std::size_t(beaconKnown && !intervalKnown));
    // 7 is the index used by the one row past the list; a new row with another such index needs
    // its own expected number here.
    for (const protocol::Unlisted &unlisted : reading.unlisted)
        QVERIFY(unlisted.field == FieldId::BeaconInterval && unlisted.announced == 7);
    // An unlisted index is not also reported as limited, and the settings digits in these rows are
    // all within range.
    QVERIFY(reading.limited.empty());
}

void tst_Values::callsign_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("empty") << ""_ba << ""_ba;
    QTest::newRow("as it is") << "PY2ABC"_ba << "PY2ABC"_ba;
    QTest::newRow("lower case") << "py2abc"_ba << "PY2ABC"_ba;
    QTest::newRow("blanks at the ends") << "  AB1 \t"_ba << "AB1"_ba;
    QTest::newRow("blank inside kept") << "AB 1"_ba << "AB 1"_ba;
    QTest::newRow("only ASCII") << "P\xC3\x9DY"_ba << "PY"_ba;
    // The non-ASCII letter goes first and leaves " AB"; trimming before that step would leave the
    // blank at the front.
    QTest::newRow("no blank left at an end") << "\xC3\x9D AB"_ba << "AB"_ba;
    QTest::newRow("at most six") << "PY2ABCDE"_ba << "PY2ABC"_ba;
    // Cutting to six gives "ABCDE " with a blank at the end, so the ends must be trimmed after the
    // cut as well.
    QTest::newRow("no blank left by the cut") << "ABCDE  F"_ba << "ABCDE"_ba;
}

void tst_Values::callsign()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, kept);

    QCOMPARE(QByteArray::fromStdString(protocol::boardText(protocol::field(protocol::FieldId::Callsign), typed.toStdString())), kept);
}

void tst_Values::profileEntry_data()
{
    using Type = protocol::ProfileValue::Type;
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("problem");
    // An entry ends in one of three ways: usable (a normalised value, no problem), refused (a
    // problem, no value) or passed over (both empty).
    QTest::addColumn<QString>("normalised"); // the value used, when usable

    QTest::newRow("number") << u"sensitivity"_s << int(Type::Number) << 12.0 << QString() << u"12"_s << QString()
                            << u"12"_s;
    // One past the upper end. A profile's number is refused here, where the same number in an
    // announcement would be limited to 500.
    QTest::newRow("number out of range") << u"anti_loop_ms"_s << int(Type::Number) << 501.0 << QString() << u"501"_s
                                         << u"anti_loop_ms: 501 is out of range (0 to 500)"_s << QString();
    QTest::newRow("fraction") << u"roger_tone"_s << int(Type::Number) << 2.5 << QString() << u"2.5"_s
                              << u"roger_tone: 2.5 is not a whole number (1 to 10)"_s << QString();
    // The message quotes the value's json, so a text appears with its quotation marks; the 0.0 in
    // the number column is a filler.
    QTest::newRow("number as text") << u"release_ms"_s << int(Type::String) << 0.0 << u"900"_s << u"\"900\""_s
                                    << u"release_ms: \"900\" is not a whole number (100 to 2000)"_s << QString();
    QTest::newRow("flag as number") << u"debug"_s << int(Type::Number) << 1.0 << QString() << u"1"_s
                                    << u"debug: 1 is not true or false"_s << QString();
    QTest::newRow("wave") << u"wave"_s << int(Type::String) << 0.0 << u"square"_s << u"\"square\""_s
                          << u"wave: \"square\" is not \"half\" or \"full\""_s << QString();
    // Eight characters with the blanks, six without: the length is judged after trimming.
    QTest::newRow("callsign kept as the board keeps it")
        << u"callsign"_s << int(Type::String) << 0.0 << u" py2abc "_s << u"\" py2abc \""_s << QString() << u"PY2ABC"_s;
    // Seven characters are refused, although boardText() by itself would cut them to six.
    QTest::newRow("callsign too long") << u"callsign"_s << int(Type::String) << 0.0 << u"PY2ABCD"_s
                                       << u"\"PY2ABCD\""_s
                                       << u"callsign: \"PY2ABCD\" is too long (0 to 6 printable ASCII characters)"_s
                                       << QString();
    // 45 lies between 10 and 80, but the value must be one of the list, not merely inside its
    // range.
    QTest::newRow("interval") << u"beacon_interval_min"_s << int(Type::Number) << 45.0 << QString() << u"45"_s
                              << u"beacon_interval_min: 45 is not a value the board has (10, 20, 30, 60, 80 "
                                 "minutes)"_s
                              << QString();
    // The message names all known keys in order, so a new field changes this text.
    QTest::newRow("unknown key") << u"volume"_s << int(Type::Number) << 3.0 << QString() << u"3"_s
                                 << u"volume: unknown key (known: sensitivity, release_ms, anti_loop_ms, roger_beep, "
                                    "roger_tone, wave, debug, beacon, callsign, beacon_interval_min)"_s
                                 << QString();
    QTest::newRow("format 1 passed over") << u"format"_s << int(Type::Number) << 1.0 << QString() << u"1"_s
                                          << QString() << QString();
    QTest::newRow("format 2") << u"format"_s << int(Type::Number) << 2.0 << QString() << u"2"_s
                              << u"format: 2 is not a format this program reads (1)"_s << QString();
    QTest::newRow("comment passed over") << u"comment"_s << int(Type::String) << 0.0 << u"Pico, 2026"_s
                                         << u"\"Pico, 2026\""_s << QString() << QString();
    QTest::newRow("comment not a text") << u"comment"_s << int(Type::Number) << 5.0 << QString() << u"5"_s
                                        << u"comment: 5 is not a text"_s << QString();
    // Null is what namedText() shows for an unknown value, so such a value in a profile is no
    // error.
    QTest::newRow("null passed over") << u"sensitivity"_s << int(Type::Null) << 0.0 << QString() << u"null"_s
                                      << QString() << QString();
}

void tst_Values::profileEntry()
{
    QFETCH(QString, key);
    QFETCH(int, type);
    QFETCH(double, number);
    QFETCH(QString, text);
    QFETCH(QString, json);
    QFETCH(QString, problem);
    QFETCH(QString, normalised);

    protocol::ProfileValue value;
    value.type = protocol::ProfileValue::Type(type);
    value.number = number;
    value.text = text.toStdString();
    value.json = json.toStdString();
    // The call may change value in place: " py2abc " goes in and "PY2ABC" is read back from the
    // same object below.
    const protocol::ProfileEntry entry = protocol::checkProfileEntry(key.toStdString(), value);
    QCOMPARE(QString::fromStdString(entry.problem.value_or("")), problem);
    // The field is set for a usable entry alone; refused and passed-over entries both leave it
    // null, and the problem text tells them apart.
    QCOMPARE(entry.field != nullptr, !normalised.isEmpty());
    if (entry.field) {
        const QString used = value.type == protocol::ProfileValue::Type::String ? QString::fromStdString(value.text)
                                                                               : QString::number(value.number);
        QCOMPARE(used, normalised);
    }
}

// The values by name, nulls where the board said nothing usable, and the wire texts built from
// them again: only when every value they carry is known.
void tst_Values::namedValues_data()
{
    QTest::addColumn<QByteArray>("received"); // empty: a fresh window's values
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("unknown");
    QTest::addColumn<QByteArray>("settingsText"); // null: not built
    QTest::addColumn<QByteArray>("beaconText");

    const QString settingsPart = u"sensitivity=5 release_ms=1200 anti_loop_ms=300 roger_beep=false roger_tone=1 "
                                 "wave=\"full\" debug=false "_s;
    QTest::newRow("fresh window") << QByteArray() << settingsPart + u"beacon=false callsign=\"\" beacon_interval_min=10"_s
                                  << u""_s << "0512003000010"_ba << "0      0"_ba;
    // Two digits are not the values themselves: tone digit 9 means roger_tone 10, and interval
    // index 4 means 80 minutes.
    QTest::newRow("everything announced")
        << "\xC2\xA7" "2520005001911CW=1 AB1CD4"_ba
        << u"sensitivity=25 release_ms=2000 anti_loop_ms=500 roger_beep=true roger_tone=10 wave=\"full\" debug=true "
           "beacon=true callsign=\"AB1CD\" beacon_interval_min=80"_s
        << u""_s << "2520005001911"_ba << "1 AB1CD4"_ba;
    QTest::newRow("no beacon piece") << "\xC2\xA7" "0512003000010"_ba
                                     << settingsPart + u"beacon=null callsign=null beacon_interval_min=null"_s
                                     << u"beacon callsign beacon_interval_min"_s << "0512003000010"_ba << QByteArray();
    // One unknown value holds back the whole beacon text, though flag and callsign are known. The
    // settings text is still built, since each piece depends on its own values.
    QTest::newRow("interval index past the list") << "\xC2\xA7" "0512003000010CW=1 AB1CD7"_ba
                                                  << settingsPart + u"beacon=true callsign=\"AB1CD\" beacon_interval_min=null"_s
                                                  << u"beacon_interval_min"_s << "0512003000010"_ba << QByteArray();
    // X in a flag's place makes that value unknown instead of false. Here it strikes both pieces,
    // so neither text is built, while the numbers around it are still read.
    QTest::newRow("flag bytes neither 0 nor 1") << "\xC2\xA7" "051200300X0X0CW=X AB1CD2"_ba
                                                << u"sensitivity=5 release_ms=1200 anti_loop_ms=300 roger_beep=null "
                                                   "roger_tone=1 wave=null debug=false beacon=null callsign=\"AB1CD\" "
                                                   "beacon_interval_min=30"_s
                                                << u"roger_beep wave beacon"_s << QByteArray() << QByteArray();
    // The quote and the backslash are escaped in the json form but travel as plain bytes on the
    // wire, where they count towards the six.
    QTest::newRow("callsign with a quote") << "\xC2\xA7" "0512003000010CW=0 A\"B\\C0"_ba
                                           << settingsPart + u"beacon=false callsign=\"A\\\"B\\\\C\" beacon_interval_min=10"_s
                                           << u""_s << "0512003000010"_ba << "0 A\"B\\C0"_ba;
}

void tst_Values::namedValues()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, named);
    QFETCH(QString, unknown);
    QFETCH(QByteArray, settingsText);
    QFETCH(QByteArray, beaconText);

    const protocol::NamedValues values
        = received.isEmpty() ? protocol::defaultValues() : readingOf(received).values;
    QCOMPARE(namedText(values), named);
    QCOMPARE(unknownText(values), unknown);
    const auto settings = protocol::encodePiece(protocol::Piece::Settings, values);
    const auto beacon = protocol::encodePiece(protocol::Piece::Beacon, values);
    QCOMPARE(settings ? QByteArray::fromStdString(*settings) : QByteArray(), settingsText);
    QCOMPARE(beacon ? QByteArray::fromStdString(*beacon) : QByteArray(), beaconText);
}

// No application object is created, so tests added here cannot rely on one or on its event loop.
QTEST_APPLESS_MAIN(tst_Values)
#include "tst_values.moc"
