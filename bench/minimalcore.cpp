// The floor for a command-line Qt program: an application object, one line printed.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    std::printf("minimalcore 1.0\n");
    return 0;
}
