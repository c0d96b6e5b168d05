#pragma once

#include <QObject>

class QComboBox;

// The port selector is narrow, and a port named on the command line or a /dev/serial/by-id/...
// link is long. The closed selector shows the path elided in the middle (its distinctive end
// stays), its list is as wide as the longest path, and a tooltip shows the whole path. The items'
// texts stay as they are: the exchanges open what the selector says.
class LongPathSelector : public QObject
{
public:
    explicit LongPathSelector(QComboBox *selector);

    // After the items changed: the list widens to the longest.
    void itemsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *m_selector;
};
