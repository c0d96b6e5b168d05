#include "cli/roipvoxctl.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    platform::useBinaryStandardOutput();
    QFile out;
    QFile in;
    QFile err;
    // Unbuffered: the monitor's bytes and every message leave as they are written.
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    in.open(stdin, QIODevice::ReadOnly);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    cli::Context context;
    context.out = &out;
    context.in = &in;
    context.err = &err;
    context.environmentPort = qEnvironmentVariable("ROIPVOX_PORT");
    return cli::run(context, application.arguments());
}
