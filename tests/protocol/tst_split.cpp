/*
 * Checks how a received text is cut into pieces at a delimiter. One table of texts, delimiters and
 * expected pieces feeds a single test body, which runs dividirTexto and then asks splitsInTwo the
 * same question in its yes-or-no form. The rows pin the edge rules: an empty piece at the start or
 * in the middle is kept, an empty one at the end is dropped, and a zero byte ends the text unless
 * the delimiter is empty.
 */
#include "protocol/split.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Copies by length, so a zero byte inside a piece reaches the comparison instead of cutting it
// short.
QByteArrayList toList(const std::vector<std::string> &pieces)
{
    QByteArrayList list;
    for (const std::string &piece : pieces)
        list << QByteArray::fromStdString(piece);
    return list;
}

} // namespace

class tst_Split : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
};

void tst_Split::pieces_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<QByteArrayList>("expected");

    // Two bytes that count as one separator. Literals below are broken after an escape where a hex
    // digit follows, because \x would otherwise swallow that digit too.
    const QByteArray section = "\xC2\xA7"_ba;
    QTest::newRow("empty text") << ""_ba << section << QByteArrayList{};
    QTest::newRow("empty text, empty delimiter") << ""_ba
                                                 << ""_ba << QByteArrayList{};
    QTest::newRow("no delimiter") << "abc"_ba << section << QByteArrayList{"abc"};
    QTest::newRow("separator first") << "\xC2\xA7"
                                        "a"_ba
                                     << section << QByteArrayList{"", "a"};
    QTest::newRow("separator last") << "a\xC2\xA7"_ba << section << QByteArrayList{"a"};
    // The empty piece before the separator stays and the empty rest after it goes, which leaves
    // one piece, not two.
    QTest::newRow("separator alone") << "\xC2\xA7"_ba << section << QByteArrayList{""};
    QTest::newRow("adjacent separators") << "a\xC2\xA7\xC2\xA7"
                                            "b"_ba
                                         << section << QByteArrayList{"a", "", "b"};
    QTest::newRow("announcement") << "x\xC2\xA7"
                                     "0512003000010"_ba
                                  << section << QByteArrayList{"x", "0512003000010"};
    QTest::newRow("half a separator") << "a\xC2"
                                         "b"_ba
                                      << section
                                      << QByteArrayList{"a\xC2"
                                                        "b"};
    // The length 5 is given because the literal holds a zero byte: a, zero, two separator bytes,
    // b. The separator stands after the zero, so it is not found.
    QTest::newRow("zero byte ends text") << QByteArray("a\0\xC2\xA7"
                                                       "b",
                                                       5)
                                         << section << QByteArrayList{"a"};
    // Cut at its first byte the text is empty, which gives no pieces rather than one empty piece.
    QTest::newRow("zero byte first") << QByteArray("\0a,b", 4) << ","_ba << QByteArrayList{};
    QTest::newRow("empty delimiter keeps zero bytes")
        << QByteArray("a\0b", 3) << ""_ba << QByteArrayList{QByteArray("a\0b", 3)};
    QTest::newRow("port list") << "COM3,COM4,COM7"_ba
                               << ","_ba << QByteArrayList{"COM3", "COM4", "COM7"};
    // Matches do not overlap: the first two letters are the delimiter, and the single one left is
    // too short to match again.
    QTest::newRow("overlapping delimiter") << "aaa"_ba
                                           << "aa"_ba << QByteArrayList{"", "a"};
    // Nothing follows the marker, so there is one piece and splitsInTwo must say no.
    QTest::newRow("marker at the very end") << "xONFO"_ba
                                            << "ONFO"_ba << QByteArrayList{"x"};
    QTest::newRow("marker inside") << "xONFOy"_ba
                                   << "ONFO"_ba << QByteArrayList{"x", "y"};
    QTest::newRow("marker first") << "ONFOx"_ba
                                  << "ONFO"_ba << QByteArrayList{"", "x"};
}

void tst_Split::pieces()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiter);
    QFETCH(QByteArrayList, expected);

    const auto pieces = protocol::dividirTexto(text.toStdString(), delimiter.toStdString());
    QCOMPARE(toList(pieces), expected);
    // Every test on received bytes is asked as "at least two pieces": the shortcut must agree.
    if (!delimiter.isEmpty())
        QCOMPARE(protocol::splitsInTwo(text.toStdString(), delimiter.toStdString()), pieces.size() >= 2);
}

QTEST_APPLESS_MAIN(tst_Split)
#include "tst_split.moc"
