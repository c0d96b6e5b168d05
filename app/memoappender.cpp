#include "app/memoappender.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Past this length the last paragraph is cut where the memo already wraps it anyway.
constexpr int kLongParagraph = 2048;

// How many bytes at the end begin a UTF-8 character that the next read will complete.
qsizetype incompleteTail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: the lead is further back
        const int length = byte >= 0xF0 && byte <= 0xF4 ? 4
            : byte >= 0xE0 && byte <= 0xEF              ? 3
            : byte >= 0xC2 && byte < 0xE0               ? 2
                                                        : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

MemoAppender::MemoAppender(QPlainTextEdit *memo, int limit)
    : m_memo(memo)
    , m_limit(limit)
{
}

void MemoAppender::reset()
{
    m_heldBack.clear();
    m_lineEnds = protocol::LineEnds();
}

QString MemoAppender::decoded(const QByteArray &bytes)
{
    // A character split between two reads still shows as one; bytes that are not UTF-8 show as
    // U+FFFD, and never take a good byte after them along. Boards end lines with CR LF, CR or LF: each shows as one line break. Neither byte is ever
    // part of a longer UTF-8 character, so they are read before decoding.
    QByteArray complete = m_heldBack + QByteArray::fromStdString(m_lineEnds.normalised(bytes.toStdString()));
    const qsizetype tail = incompleteTail(complete);
    m_heldBack = complete.right(tail);
    complete.chop(tail);
    return QString::fromUtf8(complete);
}

void MemoAppender::append(const QByteArray &bytes)
{
    const QString text = decoded(bytes);
    const bool grew = !text.isEmpty();
    if (grew) {
        QTextCursor end(m_memo->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
        breakLongParagraph();
        dropOldest();
    }
    // An idle tick leaves a caret that is already at the end alone: moving it would repaint.
    const QTextCursor caret = m_memo->textCursor();
    if (grew || caret.hasSelection() || !caret.atEnd())
        m_memo->moveCursor(QTextCursor::End);
    if (grew)
        m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

// The memo lays out a whole paragraph again whenever it grows, so a board that never sends a
// line break would make every tick slower than the last. Starting a new paragraph where the memo
// wraps the line anyway keeps what the user sees, and keeps the paragraph being grown short.
void MemoAppender::breakLongParagraph()
{
    QTextBlock last = m_memo->document()->lastBlock();
    if (last.length() <= kLongParagraph)
        return;
    // Asking for the block's size lays it out when nobody has yet.
    m_memo->document()->documentLayout()->blockBoundingRect(last);
    const QTextLayout *layout = last.layout();
    if (!layout || layout->lineCount() < 2)
        return;
    const int lastLineStart = layout->lineAt(layout->lineCount() - 1).textStart();
    if (lastLineStart <= 0)
        return;
    QTextCursor cut(m_memo->document());
    cut.setPosition(last.position() + lastLineStart);
    cut.insertBlock();
}

// Whole paragraphs leave from the top, so what stays reads as it did. No paragraph grows past a
// few kB (see above), so this bounds the memo whatever the stream's shape, and a tick removes
// about as much as it added.
void MemoAppender::dropOldest()
{
    QTextDocument *document = m_memo->document();
    const int excess = document->characterCount() - m_limit;
    if (excess <= 0)
        return;
    int dropped = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid() && block != document->lastBlock() && dropped < excess;
         block = block.next())
        dropped += block.length();
    if (dropped == 0)
        return;
    QTextCursor oldest(document);
    oldest.setPosition(dropped, QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
}
