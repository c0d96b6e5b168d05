// One monitor tick with 1 kB of new bytes, at memo sizes 0, 1 MB and 5 MB, for a board that sends
// lines and one that never sends a line break: the memo as the window keeps it, beside rewriting
// the whole text on every tick.
#include "app/memoappender.h"
#include "app/Unit1.h"

#include "fakeportlister.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTickBytes = 1024;

QByteArray stream(bool lines, qsizetype size)
{
    const QByteArray unit = lines ? QByteArray("VOX nivel=0427 ptt=1 sq=0\r\n") : QByteArray("vox=1 nivel=0427 sq=0 ");
    QByteArray bytes;
    bytes.reserve(size + unit.size());
    while (bytes.size() < size)
        bytes += unit;
    bytes.truncate(size);
    return bytes;
}

// The window's own memo, shown as the troubleshooting panel shows it.
struct Window
{
    Tfrm frm{std::make_unique<FakePortLister>(std::make_shared<FakePorts>())};
    QPlainTextEdit *memo = frm.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));

    Window()
    {
        frm.show();
        frm.findChild<QAction *>(QStringLiteral("MenuItem1"))->trigger();
        QApplication::processEvents();
    }
};

void appendTick(benchmark::State &state, bool lines)
{
    Window window;
    MemoAppender appender(window.memo);
    const QByteArray before = stream(lines, state.range(0));
    for (qsizetype at = 0; at < before.size(); at += 64 * 1024)
        appender.append(before.mid(at, 64 * 1024));
    QApplication::processEvents();
    const QByteArray tick = stream(lines, kTickBytes);
    for (auto _ : state) {
        appender.append(tick);
        QApplication::processEvents();
    }
}

void rewriteTick(benchmark::State &state, bool lines)
{
    Window window;
    QPlainTextEdit &memo = *window.memo;
    memo.setPlainText(QString::fromUtf8(stream(lines, state.range(0))));
    memo.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    const QByteArray tick = stream(lines, kTickBytes);
    for (auto _ : state) {
        memo.setPlainText(memo.toPlainText() + QString::fromUtf8(tick));
        memo.moveCursor(QTextCursor::End);
        QApplication::processEvents();
    }
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(0)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(appendTick, lines, true)->Apply(sizes)->Iterations(200);
BENCHMARK_CAPTURE(appendTick, noBreaks, false)->Apply(sizes)->Iterations(200);
BENCHMARK_CAPTURE(rewriteTick, lines, true)->Apply(sizes)->Iterations(5);
BENCHMARK_CAPTURE(rewriteTick, noBreaks, false)->Apply(sizes)->Iterations(2);
