#pragma once

#include <QStringList>

#include <memory>

class QTranslator;

// The translator for the window's texts in the first of the user's languages (most preferred
// first, as QLocale::uiLanguages gives them) that the window speaks. None for Portuguese, C and
// POSIX: the window's own texts are Portuguese. English for a language with no translation yet.
std::unique_ptr<QTranslator> windowTranslator(const QStringList &uiLanguages);
