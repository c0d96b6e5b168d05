#pragma once

#include <QObject>

// A control of the window by its original name; a missing one ends the test at once.
template<typename T>
T *control(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}
