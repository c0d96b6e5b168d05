#include "app/Unit1.h"

#include "platform/portlister.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The name the system shows for the running program. Not the display name: Qt would append
    // that to the window caption, which must stay as it is.
    QApplication::setApplicationName(QStringLiteral("Interface ROIP / Controladora VOX"));
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    auto ports = platform::systemPortLister();
    QApplication application(argc, argv);

    Tfrm frm(std::move(ports));
    QObject::connect(&frm, &Tfrm::terminateRequested, &application, &QCoreApplication::quit);
    frm.show();
    return application.exec();
}
