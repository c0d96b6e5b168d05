// How soon `roipvoxctl read` ends once the board's announcement is complete: from the moment the
// simulated board handed its last byte to the line to the program's exit. Prints JSON.
#include "boardsimulator.h"

#include <QList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    BoardSimulator board;
    if (!board.isValid())
        return 1;
    // At once, all but: an announcement within the open itself would race the open's discard of
    // what came before it, which a board that resets or boots never does.
    board.setAnnouncementDelayMs(10);
    const QByteArray port = board.portPath().toLocal8Bit();
    QList<double> delays;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        const auto before = board.announcedAt();
        char read[] = "read";
        char dashP[] = "-p";
        char *arguments[] = {argv[1], read, dashP, const_cast<char *>(port.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[1], &actions, nullptr, arguments, environ) != 0)
            return 1;
        int status = 0;
        waitpid(pid, &status, 0);
        const auto exited = BoardSimulator::Clock::now();
        posix_spawn_file_actions_destroy(&actions);
        const auto announced = board.announcedAt();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !announced || announced == before) {
            ++failures;
            continue;
        }
        delays << std::chrono::duration<double, std::milli>(exited - *announced).count();
        // The line rests closed between two reads, as a board expects.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays.isEmpty() ? 0 : delays[delays.size() / 2];
    const double worst = delays.isEmpty() ? 0 : delays.last();
    std::printf("{\"median_ms\": %.2f, \"worst_ms\": %.2f, \"runs\": %lld, \"failures\": %d}\n", median, worst,
                static_cast<long long>(delays.size()), failures);
    return failures == 0 ? 0 : 1;
}
