#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Closes every modal message box shortly after it shows and keeps its text, so that timed
// chains go on as if a user had pressed the button.
class MessageBoxCatcher : public QObject
{
    Q_OBJECT

public:
    explicit MessageBoxCatcher(QObject *parent = nullptr);

    QStringList texts;
    QStringList details; // each box's detailed text, empty where it had none
    Qt::TextFormat lastFormat = Qt::AutoText;
    // The button pressed in boxes that offer it; otherwise the box's default or only button.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // How long a box stays open before it is closed, as a user takes time to read it.
    int openMs = 0;

    void clear()
    {
        texts.clear();
        details.clear();
    }

private:
    void closeOpenBox();
    QTimer m_poll;
};
