#include "app/memoappender.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Every line as the user sees it on screen, wrapped lines included.
QStringList visualLines(QPlainTextEdit &memo)
{
    QStringList lines;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        memo.document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    }
    return lines;
}

void setUpLikeTheWindow(QPlainTextEdit &memo)
{
    memo.setReadOnly(true);
    memo.setUndoRedoEnabled(false);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.resize(166, 144);
    memo.show();
}

} // namespace

class tst_Memo : public QObject
{
    Q_OBJECT

private slots:
    void bytesAsText_data();
    void bytesAsText();
    void endlessLineLooksTheSame_data();
    void endlessLineLooksTheSame();
    void caretFollowsTheEnd();
    void keepsTheMostRecentOutput_data();
    void keepsTheMostRecentOutput();
};

void tst_Memo::bytesAsText_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QString>("shown");

    QTest::newRow("lines") << QByteArrayList{"vox=1\r\n", "vox=0\r\n"} << u"vox=1\nvox=0\n"_s;
    QTest::newRow("character split across reads")
        << QByteArrayList{"a\xC3", "\xA7\xC2", "\xA7z"} << u"a\u00e7\u00a7z"_s;
    QTest::newRow("bytes that are not UTF-8") << QByteArrayList{"a\xFF", "b\xC3", "(c"} << u"a\ufffdb\ufffd(c"_s;
    QTest::newRow("CR LF split across reads") << QByteArrayList{"a\r", "\nb\r", "\n"} << u"a\nb\n"_s;
    QTest::newRow("lone CR and lone LF") << QByteArrayList{"a\rb\nc\r\r\nd"} << u"a\nb\nc\n\nd"_s;
    QTest::newRow("markup stays text") << QByteArrayList{"<b>bold</b>&amp;"} << u"<b>bold</b>&amp;"_s;
    QTest::newRow("nothing read") << QByteArrayList{"", ""} << QString();
}

void tst_Memo::bytesAsText()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QString, shown);

    QPlainTextEdit memo;
    setUpLikeTheWindow(memo);
    MemoAppender appender(&memo);
    for (const QByteArray &read : reads)
        appender.append(read);
    QCOMPARE(memo.toPlainText(), shown);
}

void tst_Memo::endlessLineLooksTheSame_data()
{
    QTest::addColumn<QByteArray>("chunk");

    QTest::newRow("words") << "vox=1 level=0427 squelch open "_ba;
    QTest::newRow("no spaces at all") << "0123456789ABCDEF"_ba;
    QTest::newRow("wide characters") << "\xC3\x87\xE2\x82\xAC\xF0\x9F\x93\xBB "_ba;
}

// A board that never sends a line break: the memo keeps each paragraph short, yet every line on
// screen must be the one a plain memo holding the whole stream would show.
void tst_Memo::endlessLineLooksTheSame()
{
    QFETCH(QByteArray, chunk);

    QPlainTextEdit memo;
    setUpLikeTheWindow(memo);
    MemoAppender appender(&memo);
    QByteArray stream;
    for (int tick = 0; tick < 600; ++tick) {
        appender.append(chunk);
        stream += chunk;
    }

    QPlainTextEdit plain;
    setUpLikeTheWindow(plain);
    plain.setPlainText(QString::fromUtf8(stream));

    QVERIFY(memo.document()->blockCount() > 1);
    QCOMPARE(visualLines(memo), visualLines(plain));
}

void tst_Memo::caretFollowsTheEnd()
{
    QPlainTextEdit memo;
    setUpLikeTheWindow(memo);
    MemoAppender appender(&memo);
    for (int line = 0; line < 50; ++line)
        appender.append("debug line\r\n");
    QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
    QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());

    // A selection or a caret moved by the user goes back to the end on the next tick, bytes or not.
    memo.moveCursor(QTextCursor::Start);
    memo.moveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
    appender.append({});
    QVERIFY(!memo.textCursor().hasSelection());
    QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
}

void tst_Memo::keepsTheMostRecentOutput_data()
{
    QTest::addColumn<QByteArray>("chunk");

    QTest::newRow("lines") << "vox=1 level=0427\r\n"_ba;
    QTest::newRow("no line breaks") << "0123456789ABCDEF"_ba;
}

// A monitor left on for days: past its limit the memo holds the newest output, and no more.
void tst_Memo::keepsTheMostRecentOutput()
{
    QFETCH(QByteArray, chunk);
    constexpr int kLimit = 20000;

    QPlainTextEdit memo;
    setUpLikeTheWindow(memo);
    MemoAppender appender(&memo, kLimit);
    QByteArray stream;
    for (int tick = 0; tick < 3000; ++tick) {
        const QByteArray numbered = QByteArray::number(tick) + ':' + chunk;
        appender.append(numbered);
        stream += numbered;
        // A paragraph is at most a few kB: that much over the limit, never more.
        QVERIFY2(memo.document()->characterCount() <= kLimit + 4096,
                 qPrintable(u"%1 characters at tick %2"_s.arg(memo.document()->characterCount()).arg(tick)));
    }
    QVERIFY(stream.size() > 2 * kLimit);
    const QString kept = memo.toPlainText().remove(u'\n');
    QVERIFY(kept.size() >= kLimit / 2);
    // The newest bytes, in order, with nothing missing in between: the oldest simply left.
    QVERIFY(QString::fromUtf8(stream).remove(u'\r').remove(u'\n').endsWith(kept));
    QVERIFY(!kept.startsWith(u"0:"_s));
    QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
    QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
}

QTEST_MAIN(tst_Memo)
#include "tst_memo.moc"
