/*
 * Turns a raw argument list into positional arguments, valued options and flags, checked against
 * the rules a subcommand passes in. parseArgs() does not know how many positional arguments are
 * wanted, so a command calls requirePositional() on the result or counts them itself.
 * languageOption() works on the unparsed list and needs no rules. Wrong input leaves each of these
 * functions as a UsageError, so callers never see a half-filled result.
 */
#include "cli_args.h"

#include "util/native_path.h"
#include "util/ui_text.h"

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// The returned pointer refers to the static rule or into `options`, so it must not outlive that
// list.
const OptionRule* findOption(const QList<OptionRule>& options, const QString& name) {
  static const OptionRule lang{u"lang"_s, true};
  if (name == lang.name) return &lang;
  for (const OptionRule& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

// nullopt means that the option was not given; parseArgs() rejects empty values.
std::optional<QString> ParsedArgs::value(const QString& name) const {
  const auto found = values.constFind(name);
  if (found == values.constEnd()) return std::nullopt;
  return *found;
}

ParsedArgs parseArgs(const QStringList& arguments, const QList<OptionRule>& options) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (optionsEnded || argument == u"-"_s || !argument.startsWith(u'-')) {
      parsed.positional.append(argument);
      continue;
    }
    if (argument == u"--"_s) {
      optionsEnded = true;
      continue;
    }
    if (argument == u"-h"_s || argument == u"--help"_s) {
      // Parsing goes on, so a wrong option after --help still throws.
      parsed.help = true;
      continue;
    }
    if (!argument.startsWith(u"--"_s))
      throw UsageError(trText("vantrell::cli::CliArgs", "unknown option %1").arg(printableText(argument)));

    // Only the first equals sign separates: "--title=a=b" has it at index 7, giving the name
    // "title" (5 characters from index 2) and the value "a=b".
    const qsizetype equals = argument.indexOf(u'=');
    // Shown in messages, so bytes that are not UTF-8 appear as U+FFFD there.
    const QString name = printableText(argument.mid(2, equals < 0 ? -1 : equals - 2));
    const OptionRule* rule = findOption(options, name);
    if (!rule) throw UsageError(trText("vantrell::cli::CliArgs", "unknown option --%1").arg(name));
    if (parsed.values.contains(name) || parsed.flags.contains(name))
      throw UsageError(trText("vantrell::cli::CliArgs", "option --%1 given twice").arg(name));

    if (!rule->takesValue) {
      if (equals >= 0)
        throw UsageError(trText("vantrell::cli::CliArgs", "option --%1 takes no value").arg(name));
      parsed.flags.insert(name);
      continue;
    }
    QString value;
    if (equals >= 0) {
      value = argument.mid(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, even with leading dashes, and is
      // skipped by the loop.
      value = arguments.at(++i);
    } else {
      throw UsageError(trText("vantrell::cli::CliArgs", "option --%1 needs a value").arg(name));
    }
    if (value.isEmpty())
      throw UsageError(trText("vantrell::cli::CliArgs", "option --%1 has an empty value").arg(name));
    parsed.values.insert(name, value);
  }
  return parsed;
}

// The count given is the index of the first missing name: one argument for DIR and DEST reports
// DEST.
void requirePositional(const ParsedArgs& args, const QStringList& names) {
  if (args.positional.size() < names.size())
    throw UsageError(
        trText("vantrell::cli::CliArgs", "missing argument %1").arg(names.at(args.positional.size())));
  if (args.positional.size() > names.size())
    throw UsageError(trText("vantrell::cli::CliArgs", "unexpected argument %1")
                         .arg(printableText(args.positional.at(names.size()))));
}

std::optional<bool> languageOption(const QStringList& arguments) {
  std::optional<QString> value;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == u"--"_s) break;
    if (argument == u"--lang"_s) {
      // A trailing "--lang" yields an empty but present value, so it is refused below instead of
      // passing as absent. If the option is repeated, the last one counts here.
      value = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
      ++i;
    } else if (argument.startsWith(u"--lang="_s)) {
      value = argument.mid(7);
    }
  }
  if (!value) return std::nullopt;
  if (*value == u"zh"_s) return true;
  if (*value == u"en"_s) return false;
  throw UsageError(u"--lang: expected zh or en, got \"%1\""_s.arg(printableText(*value)));
}

}  // namespace vantrell::cli
