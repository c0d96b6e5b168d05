// What choosing and loading the window's translator costs at start-up, as the first use in a
// fresh process pays it: prints microseconds.
#include "app/language.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTranslator>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<QTranslator> translator = windowTranslator({QStringLiteral("en-US")});
    if (!translator || !QCoreApplication::installTranslator(translator.get()))
        return 1;
    std::printf("%.1f\n", double(clock.nsecsElapsed()) / 1000.0);
    return 0;
}
