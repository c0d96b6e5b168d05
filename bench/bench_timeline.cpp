// The write exchange's timeline as the board sees it: when "*", the settings text and the beacon
// text arrive after the line opened, against 2.0 s, 3.0 s and 5.0 s, over several writes; beside the same
// chain of steps on Qt's default (coarse) timers. Prints one JSON object.
#include "app/Unit1.h"

#include "boardsimulator.h"
#include "fakeportlister.h"
#include "messageboxcatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using Clock = BoardSimulator::Clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Spins the event loop until done() holds or the time is up, so the form's timers and the port
// traffic go on meanwhile. It does not say which of the two ended it: oneWrite() notices a timeout
// by the missing arrivals.
void waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Deviation of each piece from its due time, for one write.
QList<double> oneWrite(BoardSimulator &board, Tfrm &frm)
{
    auto *write = frm.findChild<QPushButton *>(QStringLiteral("Button1"));
    write->setEnabled(true);
    const Clock::time_point pressed = Clock::now();
    write->click();
    waitUntil([&] { return board.received().size() >= 22; }, 9000);
    waitUntil([&] { return write->isEnabled() && !board.isOpenByProgram(); }, 9000);

    const double due[] = {2000, 3000, 5000};
    const qsizetype startOf[] = {0, 1, 14};
    // From the open, where the board's timeline starts: a press that comes less than the board's
    // pause after the last write's close (as here, one write right after another) opens that much later.
    const Clock::time_point opened = board.openedAt() > pressed ? board.openedAt() : pressed;
    QList<double> deviations;
    for (int piece = 0; piece < 3; ++piece) {
        if (const auto at = board.arrivalOf(startOf[piece]))
            deviations << msBetween(opened, *at) - due[piece];
    }
    return deviations;
}

// The same three steps chained on default timers, as a reference.
QList<double> coarseChain()
{
    QList<double> deviations;
    const Clock::time_point start = Clock::now();
    bool done = false;
    // Each timer starts inside the callback of the one before, so lateness adds up: 20 ms late at
    // the first step makes the later steps at least as late against the common start.
    QTimer::singleShot(2000, Qt::CoarseTimer, [&] {
        deviations << msBetween(start, Clock::now()) - 2000;
        QTimer::singleShot(1000, Qt::CoarseTimer, [&] {
            deviations << msBetween(start, Clock::now()) - 3000;
            QTimer::singleShot(2000, Qt::CoarseTimer, [&] {
                deviations << msBetween(start, Clock::now()) - 5000;
                done = true;
            });
        });
    });
    waitUntil([&] { return done; }, 9000);
    return deviations;
}

QString summary(QList<double> deviations)
{
    std::sort(deviations.begin(), deviations.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    // For an even count this takes the upper of the two middle values: of 30 samples, index 15. An
    // empty list gives 0, so "samples" must be read with it.
    const double median = deviations.isEmpty() ? 0 : std::abs(deviations[deviations.size() / 2]);
    const double worst = deviations.isEmpty() ? 0 : std::abs(deviations.last());
    return QStringLiteral("{\"samples\": %1, \"median_ms\": %2, \"worst_ms\": %3}")
        .arg(deviations.size())
        .arg(median, 0, 'f', 2)
        .arg(worst, 0, 'f', 2);
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int writes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int references = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    BoardSimulator board;
    auto ports = std::make_shared<FakePorts>(FakePorts{board.portPath().toUtf8()});
    Tfrm frm(std::make_unique<FakePortLister>(ports));
    frm.show();
    MessageBoxCatcher boxes;

    QList<double> precise;
    for (int i = 0; i < writes; ++i)
        precise += oneWrite(board, frm);
    QList<double> coarse;
    for (int i = 0; i < references; ++i)
        coarse += coarseChain();

    // Three pieces a write: 10 writes must give 30 deviations.
    const bool allSent = precise.size() == 3 * writes;
    std::printf("{\"writes\": %d, \"all_pieces_seen\": %s, \"precise\": %s, \"coarse\": %s}\n", writes,
                allSent ? "true" : "false", qPrintable(summary(precise)), qPrintable(summary(coarse)));
    return allSent ? 0 : 1;
}
