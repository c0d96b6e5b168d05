#include "app/Unit1.h"
#include "app/language.h"

#include "platform/console.h"
#include "platform/extraports.h"
#include "platform/portlister.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace {

QCommandLineOption portOption()
{
    return QCommandLineOption(QStringLiteral("port"),
                              QStringLiteral("Offer this port too, after the system's (a pseudo-terminal, /dev/rfcomm0, "
                                             "a /dev/serial/by-id link, or a board served over the network: "
                                             "rfc2217://HOST:PORT, socket://HOST:PORT); the first one given is chosen "
                                             "at start. May be repeated."),
                              QStringLiteral("PATH"));
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Configures a ROIP interface / VOX controller board on a serial port."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(portOption());
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no screen: they are answered before the window system is asked for.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser early;
        describe(early);
        early.parse(arguments);
        if (early.isSet(QStringLiteral("help"))) {
            QString help = early.helpText(); // Qt has no program name yet
            help.replace(QStringLiteral("<executable_name>"), QStringLiteral("roipvox"));
            std::fputs(qPrintable(help), stdout);
            return 0;
        }
        if (early.isSet(QStringLiteral("version"))) {
            std::printf("roipvox %s\n", ROIPVOX_VERSION);
            return 0;
        }
    }

    // The name the system shows for the running program. Not the display name: Qt would append
    // that to the window caption, which must stay as it is.
    QApplication::setApplicationName(QStringLiteral("Interface ROIP / Controladora VOX"));
    QApplication::setApplicationVersion(QStringLiteral(ROIPVOX_VERSION));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    auto ports = platform::systemPortLister();
    QApplication application(argc, argv);
    // The user's language list (LANGUAGE first, then the locale), not just the locale: LANGUAGE=pt
    // gives the window's own texts on an English desktop.
    const std::unique_ptr<QTranslator> translator = windowTranslator(QLocale::system().uiLanguages());
    if (translator)
        QCoreApplication::installTranslator(translator.get());
    // Rendered from the SVG (no SVG support to load, nor to depend on) and kept as raw pixels:
    // finding an image decoder would cost the start-up more than the rest of the icon.
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        const QByteArray pixels = QResource(QStringLiteral(":/icons/roipvox-%1.rgba").arg(size)).uncompressedData();
        if (pixels.size() == size * size * 4) {
            icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(pixels.constData()), size, size,
                                                     QImage::Format_RGBA8888)
                                                  .copy()));
        }
    }
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.roipvox"));

    QCommandLineParser parser;
    describe(parser);
    parser.process(application);
    const QStringList extra = parser.values(QStringLiteral("port"));
    if (!extra.isEmpty())
        ports = std::make_unique<platform::ExtraPortsLister>(std::move(ports), extra);

    Tfrm frm(std::move(ports));
    QObject::connect(&frm, &Tfrm::terminateRequested, &application, &QCoreApplication::quit);
    // A session ending (or a service manager) asks politely, as a close of the window does: the
    // window lets go of the port, after finishing a write that has reached the board.
    platform::StopRequests stop;
    QObject::connect(&stop, &platform::StopRequests::requested, &frm, &Tfrm::requestEnd);
    if (!extra.isEmpty())
        frm.selectPort(extra.constFirst().trimmed());
    frm.show();
    const int status = application.exec();
    stop.finished(); // the port is let go: a system waiting for that may end the program now
    return status;
}
