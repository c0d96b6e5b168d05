/*
 * Takes over the painting of a closed combo box through an event filter, so that a long text is
 * shortened on screen while the item itself stays whole. The popup's width is worked out
 * separately, and only when itemsChanged() is called, so it must follow each refill of the list.
 */
#include "app/longpathselector.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

LongPathSelector::LongPathSelector(QComboBox *selector)
    : QObject(selector)
    , m_selector(selector)
{
    selector->installEventFilter(this);
    connect(selector, &QComboBox::currentTextChanged, selector, &QWidget::setToolTip);
    // The signal reports later changes only; the text already current needs this first call.
    selector->setToolTip(selector->currentText());
}

void LongPathSelector::itemsChanged()
{
    // Measured in the popup's own font, which can differ from the selector's. A 300 pixel path in
    // a 120 pixel selector gives a 332 pixel list.
    const QFontMetrics metrics = m_selector->view()->fontMetrics();
    int widest = 0;
    for (int i = 0; i < m_selector->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_selector->itemText(i)));
    // Room for the item's margins and a scroll bar beside the text.
    m_selector->view()->setMinimumWidth(std::max(m_selector->width(), widest + 32));
}

// As the selector paints itself, but with the text elided rather than cut.
bool LongPathSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_selector || event->type() != QEvent::Paint || m_selector->isEditable())
        return false;
    QStylePainter painter(m_selector);
    QStyleOptionComboBox option;
    option.initFrom(m_selector);
    option.frame = m_selector->hasFrame();
    option.editable = false;
    option.currentText = m_selector->currentText();
    option.subControls = QStyle::SC_All;
    if (m_selector->view()->isVisible())
        option.state |= QStyle::State_On;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = m_selector->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, m_selector);
    // Only this paint's option is shortened, after the frame is drawn and the room for text is
    // known.
    option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideMiddle, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // Stops the event here; otherwise the combo box would paint itself over this with the full
    // text.
    return true;
}
