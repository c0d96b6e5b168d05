#pragma once

#include "app/language.h"

#include <QCoreApplication>
#include <QTranslator>

// The window speaks the language as the program would choose it for a user whose only language it
// is ("pt", "en-US"), for as long as this lives; windows made meanwhile take its texts.
class Speaking
{
public:
    explicit Speaking(const QString &language)
        : m_translator(windowTranslator({language}))
    {
        if (m_translator)
            QCoreApplication::installTranslator(m_translator.get());
    }
    ~Speaking()
    {
        if (m_translator)
            QCoreApplication::removeTranslator(m_translator.get());
    }
    Speaking(const Speaking &) = delete;
    Speaking &operator=(const Speaking &) = delete;

private:
    std::unique_ptr<QTranslator> m_translator;
};
