/*
 * Checks the text exchanged with the board: values encoded into pieces of fixed width,
 * announcements decoded, acknowledgements recognised and line ends brought to one kind. Rows give
 * either changes that given() lays over the default values, or raw bytes as they would be
 * received. asRead() sets a decoded announcement back into its places without the encoder, which
 * makes values comparable that the encoder would refuse. everyFieldRoundTrips takes its cases from
 * protocol::kFields through edges(), and sends each value through encoder and decoder.
 */
#include "protocol/settingstext.h"
#include "protocol/values.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

// A missing text becomes a null array, the form in which the rows of encoded_data write a refusal.
QByteArray bytes(const std::optional<std::string> &text)
{
    return text ? QByteArray::fromStdString(*text) : QByteArray();
}

// Copies by length and not up to the first zero byte, which matters for the rows that have one in
// the middle.
std::string raw(const QByteArray &text)
{
    return text.toStdString();
}

// No problem becomes an empty string, as in the problem column of the rows that are accepted.
QString text(const std::optional<std::string> &problem)
{
    return problem ? QString::fromStdString(*problem) : QString();
}

// Values as rows write them, laid over a fresh window's: "sensitivity=30 callsign=\"AB\" wave=null".
protocol::NamedValues given(const QString &changes)
{
    protocol::NamedValues values = protocol::defaultValues();
    // The changes are split at blanks, so a blank within a callsign has to be written as %20.
    for (const QString &change : changes.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = change.section(u'=', 0, 0);
        // Takes everything after the first '=', including any further ones.
        const QString value = change.section(u'=', 1);
        const protocol::Field *field = protocol::fieldByKey(key.toStdString());
        if (!field)
            qFatal("the row names no field");
        protocol::ProfileValue &set = protocol::valueOf(values, field->id);
        // The form of the text decides the kind of value: null, true or false, a quoted text, and
        // otherwise a number. Quotes are cut off and percent escapes become bytes, so "%C3%87A" in
        // quotes gives three bytes. The kind need not suit the field, which lets a row ask for a
        // refusal.
        if (value == u"null")
            set = protocol::unknownValue();
        else if (value == u"true" || value == u"false")
            set = protocol::flagValue(value == u"true");
        else if (value.startsWith(u'"'))
            set = protocol::textValue(QByteArray::fromPercentEncoding(value.mid(1, value.size() - 2).toLatin1()).toStdString());
        else
            set = protocol::numberValue(value.toInt());
    }
    return values;
}

// A piece's fields in their places as they were announced, unchecked: an announcement may hold
// what the encoder refuses. A value that is not known stands as 0.
QByteArray asRead(const protocol::Announcement &announcement, protocol::Piece piece)
{
    // Blank at first and then filled field by field. The table counts places from 1, hence the at
    // - 1 below.
    QByteArray text(qsizetype(protocol::pieceLength(piece)), ' ');
    for (const protocol::Field &field : protocol::kFields) {
        if (field.piece != piece)
            continue;
        const protocol::Announced &value = announcement[field.id];
        // Texts are filled up with blanks on the left and numbers with zeros: AB1 in six places is
        // "   AB1", 100 in four is 0100.
        const QByteArray place = field.kind == protocol::Kind::Text
            ? QByteArray::fromStdString(value.text).rightJustified(qsizetype(field.width), ' ')
            : QByteArray::number(value.known ? value.number : 0).rightJustified(qsizetype(field.width), '0');
        text.replace(qsizetype(field.at - 1), qsizetype(field.width), place);
    }
    return text;
}

// Every value a field can be at its edges, as a profile names it, and values just outside them.
QList<protocol::ProfileValue> edges(const protocol::Field &field, bool inside)
{
    QList<protocol::ProfileValue> values;
    switch (field.kind) {
    case protocol::Kind::Number:
    case protocol::Kind::Tone:
        // With the range 5 to 25 this gives 5 and 25 inside, 4 and 26 outside.
        if (inside)
            values << protocol::numberValue(field.range.min) << protocol::numberValue(field.range.max);
        else
            values << protocol::numberValue(field.range.min - 1) << protocol::numberValue(field.range.max + 1);
        break;
    case protocol::Kind::Flag:
        // A flag has no range to step out of, so the values outside are of another kind: even the
        // number 1 must be refused.
        if (inside)
            values << protocol::flagValue(false) << protocol::flagValue(true);
        else
            values << protocol::numberValue(1) << protocol::textValue("on");
        break;
    case protocol::Kind::Choice:
        if (!inside)
            values << protocol::numberValue(-1) << protocol::textValue("?");
        for (const std::string_view name : field.names)
            values << protocol::textValue(std::string(name));
        for (const int number : field.numbers)
            values << protocol::numberValue(number);
        // The two loops above run in both cases. For values outside, what they added is taken away
        // again from the third on, which leaves -1 and "?".
        if (!inside)
            values.erase(values.begin() + 2, values.end());
        break;
    case protocol::Kind::Text:
        // Inside are the empty text, one that fills the field, and one with the first and last
        // printable ASCII characters, blank and '~'; for six places that is " ~AAAA". Outside are
        // a text one character too long and a character beyond ASCII, which takes two bytes in
        // UTF-8. The field needs at least two places for the third text.
        if (inside)
            values << protocol::textValue("") << protocol::textValue(std::string(field.width, 'W'))
                   << protocol::textValue(" ~" + std::string(field.width - 2, 'A'));
        else
            values << protocol::textValue(std::string(field.width + 1, 'W')) << protocol::textValue("\xC3\x87");
        break;
    }
    return values;
}

} // namespace

class tst_SettingsText : public QObject
{
    Q_OBJECT

private slots:
    void encoded_data();
    void encoded();
    void everyFieldRoundTrips();
    void announcement_data();
    void announcement();
    void acknowledgement_data();
    void acknowledgement();
    void lineEnds_data();
    void lineEnds();
};

void tst_SettingsText::encoded_data()
{
    // Changes to the default values, in the notation given() reads.
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QByteArray>("settings"); // null: refused, for the problem below
    QTest::addColumn<QByteArray>("beacon");
    QTest::addColumn<QString>("problem");

    // The settings text reads 05, 1200, 300 and then four single places: sensitivity, release_ms,
    // anti_loop_ms and the rest. The beacon is its flag, six places for the callsign, blank here,
    // and one for the interval.
    QTest::newRow("initial values") << u""_s << "0512003000010"_ba << "0      0"_ba << u""_s;
    // Tone 10 is written as 9, one less than its value, so that the range 1 to 10 fits in one
    // digit.
    QTest::newRow("extreme values") << u"sensitivity=25 release_ms=2000 anti_loop_ms=500 roger_beep=true "
                                       "roger_tone=10 debug=true"_s
                                    << "2520005001911"_ba << "0      0"_ba << u""_s;
    QTest::newRow("lowest values, half wave") << u"release_ms=100 anti_loop_ms=0 wave=\"half\""_s
                                              << "0501000000000"_ba << "0      0"_ba << u""_s;
    // The callsign is set to the right, with one blank before its five characters. The interval
    // goes out as its position in the list 10, 20, 30, 60, 80 counted from 0, so 30 is 2.
    QTest::newRow("five characters") << u"beacon=true callsign=\"AB1CD\" beacon_interval_min=30"_s
                                     << "0512003000010"_ba << "1 AB1CD2"_ba << u""_s;
    QTest::newRow("six characters unchanged") << u"beacon=true callsign=\"PY2ABC\" beacon_interval_min=80"_s
                                              << "0512003000010"_ba << "1PY2ABC4"_ba << u""_s;
    // The blanks given are part of the callsign: "AB" with two after it makes four characters, and
    // two more go in front to fill six places.
    QTest::newRow("blanks kept in place") << u"beacon=true callsign=\"AB%20%20\""_s
                                          << "0512003000010"_ba << "1  AB  0"_ba << u""_s;
    // Three digits where two stand would shift every field after them.
    QTest::newRow("sensitivity too wide") << u"sensitivity=125"_s << QByteArray() << "0      0"_ba
                                          << u"sensitivity: 125 is out of range (5 to 25)"_s;
    // Written as one less, 11 would become 10 and need two places where there is one.
    QTest::newRow("tone past the tenth") << u"roger_tone=11"_s << QByteArray() << "0      0"_ba
                                         << u"roger_tone: 11 is out of range (1 to 10)"_s;
    QTest::newRow("wave not named") << u"wave=\"square\""_s << QByteArray() << "0      0"_ba
                                    << u"wave: \"square\" is not \"half\" or \"full\""_s;
    QTest::newRow("a value nobody knows") << u"debug=null"_s << QByteArray() << "0      0"_ba
                                          << u"debug: the board's value is unknown here"_s;
    // Either would push the interval out of the eighth place.
    QTest::newRow("seven characters") << u"callsign=\"PY2ABCD\""_s << "0512003000010"_ba << QByteArray()
                                      << u"callsign: \"PY2ABCD\" is too long (0 to 6 printable ASCII characters)"_s;
    // Three bytes would fit in six places, so the character itself is the reason for the refusal
    // and not the length.
    QTest::newRow("two bytes in one character") << u"callsign=\"%C3%87A\""_s << "0512003000010"_ba << QByteArray()
                                                << u"callsign: holds a character outside printable ASCII (0 to 6 "
                                                   "printable ASCII characters)"_s;
    QTest::newRow("interval not in the list") << u"beacon_interval_min=45"_s << "0512003000010"_ba << QByteArray()
                                              << u"beacon_interval_min: 45 is not a value the board has (10, 20, "
                                                 "30, 60, 80 minutes)"_s;
}

void tst_SettingsText::encoded()
{
    QFETCH(QString, changes);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, beacon);
    QFETCH(QString, problem);

    const protocol::NamedValues values = given(changes);
    // Both pieces are encoded in each row, which shows that a bad value refuses its own piece and
    // leaves the other as it was.
    QCOMPARE(bytes(protocol::encodePiece(protocol::Piece::Settings, values)), settings);
    QCOMPARE(bytes(protocol::encodePiece(protocol::Piece::Beacon, values)), beacon);
    // Asks about the piece that was refused. In a row where neither was, the beacon is asked about
    // and the expected problem is empty.
    const auto why = protocol::pieceProblem(settings.isNull() ? protocol::Piece::Settings : protocol::Piece::Beacon, values);
    QCOMPARE(text(why), problem);
}

// Each field of the table, at its edges: written into its piece, announced and read back, the same
// value; just outside them, refused with the field named. A field added to the table is tested here
// by being added.
void tst_SettingsText::everyFieldRoundTrips()
{
    // Two places, four and three for the numbers and four single ones make 13; a flag, six
    // characters and an interval make 8.
    QCOMPARE(protocol::pieceLength(protocol::Piece::Settings), std::size_t(13));
    QCOMPARE(protocol::pieceLength(protocol::Piece::Beacon), std::size_t(8));
    for (const protocol::Piece piece : protocol::kPieces) {
        // Every place of a piece belongs to exactly one field.
        std::vector<int> owners(protocol::pieceLength(piece), 0);
        for (const protocol::Field &field : protocol::kFields) {
            // The piece is tested in the loop's condition, so fields of the other piece add
            // nothing. A place left with 0 is a gap between fields, one with 2 an overlap.
            for (std::size_t i = 0; field.piece == piece && i < field.width; ++i)
                ++owners[field.at - 1 + i];
        }
        QVERIFY(std::all_of(owners.begin(), owners.end(), [](int n) { return n == 1; }));
    }
    for (const protocol::Field &field : protocol::kFields) {
        const QString key = QString::fromLatin1(field.key);
        // Compares addresses: the lookup must give this very entry, so a key used for two fields
        // fails for one of them.
        QVERIFY2(protocol::fieldByKey(field.key) == &field, qPrintable(key));
        protocol::ProfileValue initial = protocol::valueOf(protocol::defaultValues(), field.id);
        QVERIFY2(!protocol::checkValue(field, initial), qPrintable(key + u": its default is not allowed"_s));
        for (const protocol::ProfileValue &value : edges(field, true)) {
            protocol::NamedValues values = protocol::defaultValues();
            protocol::valueOf(values, field.id) = value;
            // Both pieces are made whichever one holds the field, because an announcement is not
            // accepted without a whole settings piece.
            const auto settings = protocol::encodePiece(protocol::Piece::Settings, values);
            const auto beacon = protocol::encodePiece(protocol::Piece::Beacon, values);
            const QString row = key + u" = "_s + QString::fromStdString(value.json);
            QVERIFY2(settings && beacon, qPrintable(row));
            const auto announced = protocol::decodeAnnouncement(std::string(protocol::kSeparator) + *settings + "\r\n"
                                                                + std::string(protocol::kBeaconTag) + *beacon);
            QVERIFY2(announced, qPrintable(row));
            const protocol::Reading reading = protocol::readAnnouncement(*announced);
            QVERIFY2(reading.limited.empty() && reading.unlisted.empty(), qPrintable(row));
            // A copy, because the check may leave the value in another form than it was given. "
            // ~AAAA" loses its leading blank when it is read back, and the comparison below holds
            // if the checked copy has lost it too.
            protocol::ProfileValue expected = value;
            QVERIFY(!protocol::checkValue(field, expected)); // as the board keeps it
            QCOMPARE(protocol::valueOf(reading.values, field.id).json, expected.json);
        }
        for (const protocol::ProfileValue &value : edges(field, false)) {
            protocol::NamedValues values = protocol::defaultValues();
            protocol::valueOf(values, field.id) = value;
            const QString row = key + u" = "_s + QString::fromStdString(value.json);
            // Just the field's own piece is asked for, as the value has no bearing on the other
            // one.
            QVERIFY2(!protocol::encodePiece(field.piece, values), qPrintable(row));
            QVERIFY2(text(protocol::pieceProblem(field.piece, values)).startsWith(key + u": "_s), qPrintable(row));
        }
    }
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
    // What comes before the separator is passed over, and so is the blank before the tag. Literals
    // are split after \xA7 where a digit follows, since the hex escape would take it in.
    QTest::newRow("settings and beacon") << "boot\r\n\xC2\xA7"
                                            "2520005001911 CW=1 AB1CD2\r\n"_ba
                                         << true << "2520005001911"_ba << true << "1 AB1CD2"_ba;
    // Decoding does not check ranges: sensitivity 30, release 9999 and anti-loop 990 are kept
    // although the encoder refuses them, and so is interval 9, past the end of the list.
    QTest::newRow("numbers as read") << "\xC2\xA7"
                                        "3099999900000CW=0      9"_ba
                                     << true
                                     << "30999999000"
                                        "00"_ba
                                     << true << "0      9"_ba;
    // The 2 and the x stand in places of one character each and count as off, without making the
    // announcement invalid.
    QTest::newRow("flags only for 0x31") << "\xC2\xA7"
                                            "05120030020x2CW=x   ABC0"_ba
                                         << true << "0512003000000"_ba << true << "0   ABC0"_ba;
    // The six places hold a tab, PY2, a control character and a blank. PY2 is left, and asRead
    // sets it to the right again.
    QTest::newRow("callsign trimmed of blanks and controls") << "\xC2\xA7"
                                                                "0512003000010CW=1\tPY2\x01 3"_ba
                                                             << true << "0512003000010"_ba << true << "1   PY23"_ba;
    // A beacon piece that cannot be read is dropped by itself, and the settings before it still
    // count.
    QTest::newRow("beacon piece short") << "\xC2\xA7"
                                           "0512003000010CW=1 AB1C"_ba
                                        << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("beacon interval not a digit") << "\xC2\xA7"
                                                    "0512003000010CW=1 AB1CDx"_ba
                                                 << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("tag with nothing after it") << "\xC2\xA7"
                                                  "0512003000010CW="_ba
                                               << true << "0512003000010"_ba << false << ""_ba;
    // Reading stops at the second separator, so the tag behind it is not found.
    QTest::newRow("tag only after a second separator") << "\xC2\xA7"
                                                          "0512003000010\xC2\xA7"
                                                          "CW=1 AB1CD2"_ba
                                                       << true << "0512003000010"_ba << false << ""_ba;
    // The length is given because a plain literal would end at the zero byte: 2 for the separator,
    // 13 for the settings, 3 for the tag and 7 after it make 25.
    QTest::newRow("beacon cut by a zero byte") << QByteArray("\xC2\xA7"
                                                             "0512003000010CW=1 A\0CD2",
                                                             25)
                                               << true << "0512003000010"_ba << false << ""_ba;
    QTest::newRow("no separator") << "0512003000010"_ba << false << ""_ba << false << ""_ba;
    // Settings are looked for after the separator, so the complete ones in front of it do not
    // help.
    QTest::newRow("separator at the end") << "0512003000010\xC2\xA7"_ba << false << ""_ba << false << ""_ba;
    QTest::newRow("settings piece short") << "\xC2\xA7"
                                             "051200300001"_ba
                                          << false << ""_ba << false << ""_ba;
    QTest::newRow("settings cut by a second separator") << "\xC2\xA7"
                                                           "05120030\xC2\xA7"
                                                           "00010"_ba
                                                        << false << ""_ba << false << ""_ba;
    // One bad character in the settings rejects everything, even with a good beacon behind them.
    QTest::newRow("letter in a number") << "\xC2\xA7"
                                           "05120A3000010CW=1 AB1CD2"_ba
                                        << false << ""_ba << false << ""_ba;
    QTest::newRow("tone not a digit") << "\xC2\xA7"
                                         "0512003001-10"_ba
                                      << false << ""_ba << false << ""_ba;
    // Each place must hold a digit; "-5" is not accepted as a number of two characters.
    QTest::newRow("sign in a number") << "\xC2\xA7"
                                         "-512003000010"_ba
                                      << false << ""_ba << false << ""_ba;
    // The zero is written as \000 because an octal escape takes up to three digits: \0 would draw
    // in the 3 and the 0 after it. With the separator that makes 15 bytes.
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
    // Nothing was decoded in a refused row, so there is nothing to look at below.
    if (!accepted)
        return;
    // Has to agree with the decoder wherever that accepts; the refused rows do not ask it.
    QVERIFY(protocol::hasAnnouncement(raw(received)));
    QCOMPARE(asRead(*decoded, protocol::Piece::Settings), settingsText);
    QCOMPARE(decoded->pieces[std::size_t(protocol::Piece::Beacon)], hasBeacon);
    if (hasBeacon)
        QCOMPARE(asRead(*decoded, protocol::Piece::Beacon), beaconText);
}

void tst_SettingsText::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("acknowledged");

    QTest::newRow("marker inside") << "xONFOy"_ba << true;
    QTest::newRow("marker first") << "ONFOx"_ba << true;
    QTest::newRow("board's usual reply") << "\r\nCONFOK\r\n"_ba << true;
    // The marker counts once another byte has followed it, so this is refused while "ONFOx" is
    // accepted.
    QTest::newRow("marker at the very end") << "xONFO"_ba << false;
    QTest::newRow("nothing") << ""_ba << false;
    // A zero byte ends the text that is searched, so the marker behind it is not seen.
    QTest::newRow("zero byte before the marker") << QByteArray("x\0ONFOy", 7) << false;
    // The zero does not count as the byte that must follow the marker.
    QTest::newRow("zero byte right after the marker") << QByteArray("xONFO\0y", 7) << false;
    // The first marker is broken by the blank, and the second is whole but has nothing after it.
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
    // The LF that opens the second read belongs to the CR that closed the first, and must not give
    // another line end.
    QTest::newRow("CR LF split between reads") << QByteArrayList{"a\r"_ba, "\nb"_ba} << "a\nb"_ba;
    QTest::newRow("LF CR is two line ends") << QByteArrayList{"a\n\rb"_ba} << "a\n\nb"_ba;
    // The first CR is a line end of its own; the second makes one together with the LF, although
    // each byte comes in a read by itself.
    QTest::newRow("CR CR LF is two") << QByteArrayList{"\r"_ba, "\r"_ba, "\n"_ba} << "\n\n"_ba;
    QTest::newRow("an empty read keeps the CR") << QByteArrayList{"a\r"_ba, ""_ba, "\n"_ba} << "a\n"_ba;
}

void tst_SettingsText::lineEnds()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, normalised);

    // One object serves all reads of a row, since it has to remember between them whether the last
    // byte was a CR.
    protocol::LineEnds ends;
    QByteArray all;
    for (const QByteArray &read : reads)
        all += bytes(ends.normalised(raw(read)));
    QCOMPARE(all, normalised);
}

QTEST_APPLESS_MAIN(tst_SettingsText)
#include "tst_settingstext.moc"
