// Another program holding the port: opens the device named on its command line, says "held",
// and keeps it until its standard input closes.
#include "platform/serialport.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    platform::SerialPort port;
    port.setDevice(QString::fromLocal8Bit(argv[1]));
    try {
        port.open();
    } catch (const platform::SerialError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
