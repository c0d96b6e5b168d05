#pragma once

#include "protocol/settingstext.h"

#include <QByteArray>

class QPlainTextEdit;

// Shows a stream of raw bytes at the end of a read-only memo. Only the new text is laid out:
// rewriting the whole memo, or letting one endless paragraph grow, costs more with every tick
// until the window stops responding after a while of debug output.
//
// It keeps the most recent output only, like a terminal's scrollback: a monitor left on for days
// would otherwise hold every byte the board ever sent.
class MemoAppender
{
public:
    // About 35 minutes of the board's line at its full rate, 13 MB of memory at most.
    static constexpr int kScrollback = 2 * 1024 * 1024;

    // limit: characters kept; the oldest whole paragraphs leave past it.
    explicit MemoAppender(QPlainTextEdit *memo, int limit = kScrollback);

    // The memo was emptied: a character or line break cut in half before it is forgotten.
    void reset();
    void append(const QByteArray &bytes);

private:
    QString decoded(const QByteArray &bytes);
    void breakLongParagraph();
    void dropOldest();

    QPlainTextEdit *m_memo;
    int m_limit;
    QByteArray m_heldBack; // the start of a character cut by the end of a read
    protocol::LineEnds m_lineEnds;
};
