/*
 * Checks a JSON data format template for shape, turns its wildcard patterns into regular
 * expressions, and uses the result to give a file name its role or to list how a set of assets
 * breaks the rules. templateRole and templateProblems both start with CompiledTemplate::compile,
 * so a malformed rule throws before any file is judged. The compiled rules keep pointers into the
 * JSON, which therefore has to stay alive and unchanged while they are in use. Counts are not part
 * of compiling: a bad min_count or max_count throws only when templateProblems reads it.
 */
#include "capture/format_template.h"

#include "capture/roles.h"
#include "util/errors.h"

#include <QHash>
#include <QSet>

#include <limits>

using namespace Qt::StringLiterals;

namespace vantrell {

using capture_internal::CompiledTemplate;
using capture_internal::TemplateRule;

namespace {

[[noreturn]] void throwTypeError(const std::string& what, const Json& value) {
  throw Json::type_error::create(302, what, &value);
}

// Copies the runs between wildcards in escaped form and translates only the wildcards. "ch?_*.mp4"
// becomes "ch", ".", "_", ".*" and an escaped ".mp4", so the dot of the extension matches nothing
// but a dot.
QRegularExpression compilePattern(const QString& pattern) {
  QString expression;
  qsizetype literalStart = 0;
  auto flushLiteral = [&](qsizetype end) {
    if (end > literalStart)
      expression += QRegularExpression::escape(QStringView(pattern).sliced(literalStart, end - literalStart));
  };
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    if (c != u'*' && c != u'?') continue;
    flushLiteral(i);
    expression += (c == u'*') ? u".*"_s : u"."_s;
    // The next literal run starts behind the wildcard. For "**" that run is empty and flushLiteral
    // adds nothing.
    literalStart = i + 1;
  }
  // Adds what follows the last wildcard, or the whole pattern when it has none. Without this
  // "*.mp4" would accept every name.
  flushLiteral(pattern.size());
  // A wildcard stands for any character, a newline in a file name included.
  return QRegularExpression(
      QRegularExpression::anchoredPattern(expression),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

bool accepts(const QRegularExpression& expression, const QString& filename) {
  if (expression.match(filename).hasMatch()) return true;
  // Templates are written for plain channel videos; their block files qualify too.
  if (filename.endsWith(u".enc", Qt::CaseInsensitive)) {
    // The built-in role decides whether the .enc name is a channel block. A file such as
    // "notes.enc" has no such role and is not let in by "*.mp4".
    const auto role = roleForFilename(filename);
    if (role && role->startsWith(u"video_ch")) {
      return expression.match(filename.chopped(4) + u".mp4"_s).hasMatch();
    }
  }
  return false;
}

bool acceptedByAny(const QList<QRegularExpression>& patterns, const QString& filename) {
  for (const QRegularExpression& pattern : patterns) {
    if (accepts(pattern, filename)) return true;
  }
  return false;
}

// min_count / max_count: nullopt when absent or null, a type error when not whole.
std::optional<qint64> countMember(const Json& rule, const char* key) {
  const auto it = rule.find(key);
  if (it == rule.end() || it->is_null()) return std::nullopt;
  // Must come before the is_number_integer test, which also holds for unsigned values. Counts
  // above the qint64 range are capped at its maximum, where a plain cast would turn them negative.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return static_cast<qint64>(std::min<std::uint64_t>(value, std::numeric_limits<qint64>::max()));
  }
  // Fractions and floating-point forms such as 2.0 end here too, as does a number written as text.
  if (!it->is_number_integer())
    throwTypeError(std::string("template rule member ") + key + " is not a whole number", *it);
  return it->get<qint64>();
}

// Only a JSON true counts. An absent member, 1 or "true" reads as false and raises no error.
bool isTrue(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

CompiledTemplate CompiledTemplate::compile(const Json& dataFormat) {
  if (!dataFormat.is_object()) throwTypeError("data format template is not an object", dataFormat);
  const auto config = dataFormat.find("config");
  if (config == dataFormat.end() || !config->is_object()) {
    throwTypeError("data format template member config is not an object", dataFormat);
  }
  const auto rules = config->find("rules");
  if (rules == config->end() || !rules->is_array()) {
    throwTypeError("data format template member config.rules is not an array", *config);
  }

  CompiledTemplate compiled;
  compiled.allowExtraFiles = isTrue(*config, "allow_extra_files");
  for (const Json& rule : *rules) {
    if (!rule.is_object()) throwTypeError("template rule is not an object", rule);
    const auto role = rule.find("role");
    if (role == rule.end() || !role->is_string())
      throwTypeError("template rule member role is not a text", rule);
    const auto patterns = rule.find("patterns");
    if (patterns == rule.end() || !patterns->is_array()) {
      throwTypeError("template rule member patterns is not an array", rule);
    }
    // The address of the element inside the template is stored, not a copy, so that
    // templateProblems can read the counts later.
    TemplateRule compiledRule{&rule, qstr(role->get<std::string>()), {}};
    for (const Json& pattern : *patterns) {
      if (!pattern.is_string()) throwTypeError("template pattern is not a text", pattern);
      compiledRule.patterns.append(compilePattern(qstr(pattern.get<std::string>())));
    }
    compiled.rules.append(std::move(compiledRule));
  }
  return compiled;
}

// Goes on after the first hit, because a later rule with another role has to raise the conflict.
// Several accepting rules that name the same role are fine.
QString CompiledTemplate::roleFor(const QString& filename) const {
  QString found;
  for (const TemplateRule& rule : rules) {
    if (!acceptedByAny(rule.patterns, filename)) continue;
    if (!found.isNull() && found != rule.role) {
      throw FormatError(
          uiText("vantrell::FormatTemplate", "File %1 matches more than one template role").arg(filename));
    }
    found = rule.role;
  }
  if (!found.isNull()) return found;
  return roleForFilename(filename).value_or(u"attachment"_s);
}

bool templatePattern(const QString& filename, const QString& pattern) {
  return accepts(compilePattern(pattern), filename);
}

// Compiles the whole template on each call. For many files, compile once and call roleFor on the
// result.
QString templateRole(const QString& filename, const Json& dataFormat) {
  return CompiledTemplate::compile(dataFormat).roleFor(filename);
}

QStringList templateProblems(const QList<LocalAsset>& assets, const Json& dataFormat) {
  const CompiledTemplate compiled = CompiledTemplate::compile(dataFormat);

  // Several rules may name one role: the last one sets patterns and counts, the
  // first one sets where the role is reported.
  QHash<QString, const TemplateRule*> ruleByRole;
  QStringList roleOrder;
  for (const TemplateRule& rule : compiled.rules) {
    if (!ruleByRole.contains(rule.role)) roleOrder.append(rule.role);
    // Points into compiled.rules, so that list must not change while ruleByRole is in use.
    ruleByRole.insert(rule.role, &rule);
  }

  QStringList problems;

  bool encrypted = false;
  int keyFiles = 0;
  for (const LocalAsset& asset : assets) {
    if (asset.filename.endsWith(u".enc", Qt::CaseInsensitive)) encrypted = true;
    // Keys are counted by file name, whatever role the asset has. Without a .enc file the number
    // of keys does not matter.
    if (asset.filename.compare(u"batch.key", Qt::CaseInsensitive) == 0) ++keyFiles;
  }
  if (encrypted && keyFiles != 1)
    problems.append(trText("vantrell::FormatTemplate", "Encrypted videos need exactly one batch.key"));

  QHash<QString, qint64> counts;
  for (const LocalAsset& asset : assets) {
    // A file counts for its role even when its name breaks the pattern below, so one misnamed file
    // is reported for its name but not also as missing.
    ++counts[asset.role];
    const TemplateRule* rule = ruleByRole.value(asset.role);
    if (!rule) {
      if (asset.role == u"encryption_key") continue;
      if (!compiled.allowExtraFiles)
        problems.append(
            trText("vantrell::FormatTemplate", "The template allows no extra files: %1").arg(asset.filename));
      continue;
    }
    // A rule with no patterns sets no naming rule, only counts.
    if (!rule->patterns.isEmpty() && !acceptedByAny(rule->patterns, asset.filename)) {
      problems.append(trText("vantrell::FormatTemplate", "File %1 does not follow the naming rule of %2")
                          .arg(asset.filename, asset.role));
    }
  }

  for (const QString& role : roleOrder) {
    const Json& rule = *ruleByRole.value(role)->json;
    const qint64 count = counts.value(role);
    const qint64 min = countMember(rule, "min_count").value_or(1);
    const auto max = countMember(rule, "max_count");
    // An optional role may be absent altogether, but once one file is there the minimum applies.
    // With min_count 2 and not required, 0 files pass and 1 file is a problem. A required role
    // without min_count needs one file.
    if ((isTrue(rule, "required") || count > 0) && count < min) {
      problems.append(
          trText("vantrell::FormatTemplate", "%1: at least %2, found %3").arg(role).arg(min).arg(count));
    }
    if (max && count > *max) {
      problems.append(
          trText("vantrell::FormatTemplate", "%1: at most %2, found %3").arg(role).arg(*max).arg(count));
    }
  }
  return problems;
}

}  // namespace vantrell
