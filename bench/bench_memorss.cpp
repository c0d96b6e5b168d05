// Memory of the monitor's memo after a long stream of debug lines: bench_memorss bounded|unbounded MB
// feeds MB megabytes through the window's own memo in 4 kB ticks and prints the resident memory
// before and at its peak, in MB, as JSON.
#include "app/memoappender.h"
#include "app/Unit1.h"

#include "fakeportlister.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

#include <climits>
#include <cstdio>

namespace {

double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').constFirst().toDouble() / 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const bool bounded = qstrcmp(argv[1], "bounded") == 0;
    const qsizetype total = qsizetype(QByteArray(argv[2]).toLongLong()) * 1000 * 1000;

    Tfrm frm(std::make_unique<FakePortLister>(std::make_shared<FakePorts>()));
    frm.show();
    frm.findChild<QAction *>(QStringLiteral("MenuItem1"))->trigger();
    auto *memo = frm.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    MemoAppender appender(memo, bounded ? MemoAppender::kScrollback : INT_MAX);
    QApplication::processEvents();
    const double startMb = statusMb("VmRSS:");

    QByteArray tick;
    for (int line = 0; tick.size() < 4096; ++line)
        tick += "VOX nivel=0" + QByteArray::number(400 + line % 100) + " ptt=1 sq=0 t=" + QByteArray::number(line) + "\r\n";
    for (qsizetype fed = 0; fed < total; fed += tick.size()) {
        appender.append(tick);
        QApplication::processEvents();
    }
    std::printf("{\"start_mb\": %.1f, \"peak_mb\": %.1f, \"fed_mb\": %.1f, \"kept_chars\": %d}\n", startMb,
                statusMb("VmHWM:"), double(total) / 1e6, memo->document()->characterCount());
    return 0;
}
