#pragma once

#include <QByteArray>

class QPlainTextEdit;

// Shows a stream of raw bytes at the end of a read-only memo. Only the new text is laid out:
// rewriting the whole memo, or letting one endless paragraph grow, costs more with every tick
// until the window stops responding after a while of debug output.
class MemoAppender
{
public:
    explicit MemoAppender(QPlainTextEdit *memo);

    // The memo was emptied: a character or line break cut in half before it is forgotten.
    void reset();
    void append(const QByteArray &bytes);

private:
    QString decoded(const QByteArray &bytes);
    void breakLongParagraph();

    QPlainTextEdit *m_memo;
    QByteArray m_heldBack; // the start of a character cut by the end of a read
    bool m_afterCarriageReturn = false;
};
