// Renders the window to PNG files, as a user sees it at start and with the troubleshooting panel
// shown: renderwindow OUTPUT_DIR. With a PORT after it, the window as started with --port PORT
// instead (window-port.png), to see how a long path shows. Runs headless with QT_QPA_PLATFORM=offscreen;
// the language is chosen as the program chooses it (LANGUAGE=en, LANGUAGE=pt).
#include "app/Unit1.h"
#include "app/language.h"

#include "platform/extraports.h"
#include "platform/portlister.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>
#include <QPixmap>

namespace {

class FixedPortLister : public platform::PortLister
{
public:
    QByteArray portListText() override { return "ttyUSB0"; }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Interface ROIP / Controladora VOX"));
    QApplication application(argc, argv);
    const std::unique_ptr<QTranslator> translator = windowTranslator(QLocale::system().uiLanguages());
    if (translator)
        QCoreApplication::installTranslator(translator.get());
    const QDir output(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    if (argc > 2) {
        const QString port = QString::fromLocal8Bit(argv[2]);
        Tfrm frm(std::make_unique<platform::ExtraPortsLister>(std::make_unique<FixedPortLister>(), QStringList{port}));
        frm.selectPort(port);
        frm.show();
        QApplication::processEvents();
        return frm.grab().save(output.filePath(QStringLiteral("window-port.png"))) ? 0 : 1;
    }

    Tfrm frm(std::make_unique<FixedPortLister>());
    frm.show();
    QApplication::processEvents();
    if (!frm.grab().save(output.filePath(QStringLiteral("window.png"))))
        return 1;
    frm.findChild<QAction *>(QStringLiteral("MenuItem1"))->trigger();
    QApplication::processEvents();
    return frm.grab().save(output.filePath(QStringLiteral("window-troubleshooting.png"))) ? 0 : 1;
}
