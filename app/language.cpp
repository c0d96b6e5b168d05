/*
 * Picks one of the translations built into the program's resources and loads it. The user's
 * languages are walked in order, and the first that is either built into the window or has a
 * resource ends the search, so a language with neither is passed over in favour of the next.
 */
#include "app/language.h"

#include <QFile>
#include <QTranslator>

namespace {

QString compiled(const QString &language)
{
    return QStringLiteral(":/i18n/roipvox_%1.qm").arg(language);
}

} // namespace

std::unique_ptr<QTranslator> windowTranslator(const QStringList &uiLanguages)
{
    QString chosen = QStringLiteral("en");
    for (const QString &tag : uiLanguages) {
        // Cuts at the first hyphen or underscore, so "pt-BR" and "pt_BR" both give "pt".
        const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (language == QLatin1String("pt") || language == QLatin1String("c") || language == QLatin1String("posix"))
            return nullptr;
        // The region's own translation first (pt_BR beside pt), then the language's.
        const QString regional = QString(tag).replace(QLatin1Char('-'), QLatin1Char('_'));
        if (QFile::exists(compiled(regional))) {
            chosen = regional;
            break;
        }
        if (QFile::exists(compiled(language))) {
            chosen = language;
            break;
        }
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(compiled(chosen)))
        return nullptr;
    return translator;
}
