#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vantrell::cli {

// The command line is wrong (unknown option, missing argument, bad value): exit 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// One "--name" option of a subcommand.
struct OptionRule {
  QString name;  // without the leading dashes
  bool takesValue = false;
};

// A subcommand's arguments after parsing.
struct ParsedArgs {
  QStringList positional;
  QHash<QString, QString> values;  // options with a value
  QSet<QString> flags;             // options without one
  bool help = false;

  std::optional<QString> value(const QString& name) const;
  bool flag(const QString& name) const { return flags.contains(name); }
};

// Parses "--name value", "--name=value", flags, "-h"/"--help" and positional
// arguments ("-" is positional; "--" ends the options). Throws UsageError for an
// unknown option, a missing or unexpected value and a repeated option. The
// language options are accepted everywhere (main reads them beforehand).
ParsedArgs parseArgs(const QStringList& arguments, const QList<OptionRule>& options);

// Requires exactly `count` positional arguments, named in the message.
void requirePositional(const ParsedArgs& args, const QStringList& names);

// The value of "--lang" anywhere before "--": true for Chinese. nullopt when absent.
// Throws UsageError for a value other than zh or en.
std::optional<bool> languageOption(const QStringList& arguments);

}  // namespace vantrell::cli
