#pragma once

#include <QStringList>

namespace vantrell {

enum class Language { chinese, english };

// Puts `language` in force for the whole program: installs a translator for
// every compiled Chinese catalogue embedded under :/i18n (each part of the
// program brings its own), or removes them for English, the source language.
// Every widget then receives QEvent::LanguageChange. Needs a QCoreApplication.
void installLanguage(Language language);
Language installedLanguage();

// Puts a language in force for a stretch of code (texts that must read the same
// whatever the user chose, such as messages inside machine-readable output) and
// restores the previous one at the end.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(Language language) : _previous(installedLanguage()) { installLanguage(language); }
  ~ScopedLanguage() { installLanguage(_previous); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  Language _previous;
};

// The embedded catalogues of `language` (resource paths); empty for English.
QStringList embeddedCatalogues(Language language);

}  // namespace vantrell
