#include "platform/extraports.h"

namespace platform {

ExtraPortsLister::ExtraPortsLister(std::unique_ptr<PortLister> system, const QStringList &extra)
    : m_system(std::move(system))
{
    for (const QString &port : extra) {
        // The list is one text of names separated by commas: a name holding one cannot be in it.
        const QByteArray name = port.trimmed().toUtf8();
        if (!name.isEmpty() && !name.contains(',') && !m_extra.contains(name))
            m_extra << name;
    }
    m_system->onChange([this] { changed(); });
}

QByteArray ExtraPortsLister::portListText()
{
    const QByteArray system = m_system->portListText();
    QByteArrayList names;
    if (!system.trimmed().isEmpty())
        names << system.trimmed();
    const QByteArrayList listed = system.split(',');
    for (const QByteArray &name : m_extra) {
        if (!listed.contains(name))
            names << name;
    }
    return names.join(',');
}

} // namespace platform
