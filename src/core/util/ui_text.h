#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace vantrell {

// A text for people that is translated when it is shown, not when it is made:
// an error raised in English is read in the language in force at display time.
// It holds the untranslated source, its translation context and its arguments;
// a verbatim text (a service's message, a file name) is shown as it is.
class UiText {
 public:
  UiText() = default;
  // A text that is never translated.
  static UiText verbatim(const QString& text);

  // Replaces the lowest %N still open, as QString::arg does, but at display time.
  UiText arg(const QString& value) const;
  UiText arg(qint64 value) const;
  UiText arg(const UiText& value) const;

  // In the language in force now.
  QString toString() const;
  // In the source language (English), for logs and std::exception::what().
  QString sourceText() const;
  bool isEmpty() const;

  // The same text with the same arguments (whatever the language in force).
  bool operator==(const UiText& other) const;

 private:
  friend UiText uiText(const char* context, const char* source, const char* disambiguation, int n);
  struct Argument {
    QString text;
    std::shared_ptr<const UiText> nested;
  };
  QString _render(bool translated) const;

  const char* _context = nullptr;
  const char* _source = nullptr;
  const char* _disambiguation = nullptr;
  int _n = -1;
  QString _verbatim;
  QList<Argument> _arguments;
};

// A text to translate later: the same arguments as QCoreApplication::translate,
// and lupdate reads it as such (see the translation options in the build).
UiText uiText(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

// Translated now: QCoreApplication::translate under a shorter name lupdate knows.
QString trText(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

}  // namespace vantrell
