/*
 * Polls every 20 ms for an active modal message box, lets it stay open for openMs if that is set,
 * records its texts and clicks a button. The timer also fires inside the box's own event loop, so
 * code waiting in exec() goes on.
 */
#include "messageboxcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QPushButton>

MessageBoxCatcher::MessageBoxCatcher(QObject *parent)
    : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &MessageBoxCatcher::closeOpenBox);
    m_poll.start(20);
}

void MessageBoxCatcher::closeOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("caught").toBool())
        return;
    if (openMs > 0) {
        if (!box->property("seenAt").isValid()) {
            box->setProperty("seenAt", QDateTime::currentMSecsSinceEpoch());
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - box->property("seenAt").toLongLong() < openMs)
            return;
    }
    // Marked before the click, so a box still visible at a later poll is not recorded twice.
    box->setProperty("caught", true);
    texts << box->text();
    details << box->detailedText();
    lastFormat = box->textFormat();
    QAbstractButton *button = box->button(answer);
    if (!button)
        button = box->defaultButton();
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (button)
        button->click();
}
