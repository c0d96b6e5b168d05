// The window's own floor: the same Designer form, shown with none of the window's logic (no port
// listing, no timers, no fonts of its own, no translator). What roipvox costs beyond this is what
// its start-up does.
#include "ui_Unit1.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    Ui::Tfrm form;
    form.setupUi(&window);
    window.setFixedSize(240, 304);
    window.show();
    return application.exec();
}
