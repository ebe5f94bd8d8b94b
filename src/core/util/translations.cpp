#include "util/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

#include <memory>
#include <optional>
#include <vector>

namespace vantrell {

namespace {

struct Installed {
  std::optional<Language> language;  // none until the first install
  std::vector<std::unique_ptr<QTranslator>> translators;
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

QStringList embeddedCatalogues(Language language) {
  // English is the source language: its catalogues hold only plural forms.
  const QString pattern =
      language == Language::english ? QStringLiteral("*_en.qm") : QStringLiteral("*_zh_CN.qm");
  QStringList paths;
  const QDir folder(QStringLiteral(":/i18n"));
  for (const QString& name : folder.entryList({pattern}, QDir::Files, QDir::Name))
    paths.append(folder.filePath(name));
  return paths;
}

void installLanguage(Language language) {
  Installed& state = installed();
  if (state.language == language && !state.translators.empty()) return;
  // Load first, so a catalogue that fails to load leaves the previous language whole.
  std::vector<std::unique_ptr<QTranslator>> loaded;
  for (const QString& path : embeddedCatalogues(language)) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(path))
      loaded.push_back(std::move(translator));
    else
      qWarning("Cannot load the translation %s", qUtf8Printable(path));
  }
  for (const auto& translator : state.translators) QCoreApplication::removeTranslator(translator.get());
  state.translators.clear();
  for (const auto& translator : loaded) QCoreApplication::installTranslator(translator.get());
  state.translators = std::move(loaded);
  state.language = language;
}

Language installedLanguage() {
  return installed().language.value_or(Language::english);
}

}  // namespace vantrell
