// roipvoxctl on a board served over the network (Debian's ser2net on 127.0.0.1, RFC 2217) beside
// the same board on its local pseudo-terminal, taken in turns: how soon a read ends once the last
// announcement byte is on the line, and how far the write's steps fall from their delays as the
// board sees them. Prints JSON.
#include "boardsimulator.h"
#include "ser2net.h"

#include <QCoreApplication>
#include <QList>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = BoardSimulator::Clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool runCtl(const QString &ctl, const QStringList &arguments, Clock::time_point *exited = nullptr)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(ctl, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (exited)
        *exited = Clock::now();
    // A run that failed says why, for the table's row.
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    return ok;
}

struct Figures
{
    QList<double> readMs; // last announcement byte to exit
    QList<double> stepMs; // each step's deviation from its delay, wake-up to settings and settings to beacon
    QList<double> firstMs; // the wake-up after the board's line opened, less its 2000 ms
    int failures = 0;
};

void oneRead(const QString &ctl, BoardSimulator &board, const QString &port, Figures &figures)
{
    const auto before = board.announcedAt();
    Clock::time_point exited;
    const bool ok = runCtl(ctl, {QStringLiteral("read"), QStringLiteral("-p"), port}, &exited);
    const auto announced = board.announcedAt();
    if (!ok || !announced || announced == before) {
        ++figures.failures;
        return;
    }
    figures.readMs << msBetween(*announced, exited);
}

void oneWrite(const QString &ctl, BoardSimulator &board, const QString &port, Figures &figures)
{
    if (!runCtl(ctl, {QStringLiteral("write"), QStringLiteral("--no-verify"), QStringLiteral("--force"),
                      QStringLiteral("-p"), port})) {
        ++figures.failures;
        return;
    }
    const qsizetype settings = board.storedSettings().size();
    const auto wakeUp = board.arrivalOf(0), text = board.arrivalOf(1), beacon = board.arrivalOf(1 + settings);
    if (!wakeUp || !text || !beacon) {
        ++figures.failures;
        return;
    }
    figures.firstMs << msBetween(board.openedAt(), *wakeUp) - 2000;
    figures.stepMs << std::abs(msBetween(*wakeUp, *text) - 1000) << std::abs(msBetween(*text, *beacon) - 2000);
}

QString summary(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const double median = values.isEmpty() ? 0 : values[values.size() / 2];
    const double worst = values.isEmpty() ? 0 : values.last();
    return QStringLiteral("{\"median_ms\": %1, \"worst_ms\": %2, \"count\": %3}")
        .arg(median, 0, 'f', 2)
        .arg(worst, 0, 'f', 2)
        .arg(values.size());
}

QString json(const Figures &figures)
{
    return QStringLiteral("{\"read\": %1, \"steps\": %2, \"first\": %3, \"failures\": %4}")
        .arg(summary(figures.readMs), summary(figures.stepMs), summary(figures.firstMs))
        .arg(figures.failures);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString ctl = QString::fromLocal8Bit(argv[1]);
    const int reads = argc > 2 ? std::atoi(argv[2]) : 9;
    const int writes = argc > 3 ? std::atoi(argv[3]) : 3;
    BoardSimulator board;
    if (!board.isValid())
        return 1;
    // Soon, but after the server has had the connection's first round trip: what came before the
    // purge at the open is not an answer to us.
    board.setAnnouncementDelayMs(100);
    Ser2Net server(board.portPath());
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    Figures local, remote;
    for (int run = 0; run < reads; ++run) {
        oneRead(ctl, board, board.portPath(), local);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        oneRead(ctl, board, server.rfc2217Url(), remote);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // As between the reads: ser2net lets go of its device a moment after a connection ends, and a
    // local command that comes sooner finds the port held.
    for (int run = 0; run < writes; ++run) {
        oneWrite(ctl, board, board.portPath(), local);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        oneWrite(ctl, board, server.rfc2217Url(), remote);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("{\"local\": %s, \"remote\": %s}\n", qPrintable(json(local)), qPrintable(json(remote)));
    return local.failures + remote.failures == 0 ? 0 : 1;
}
