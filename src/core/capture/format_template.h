#pragma once

#include "model/models.h"
#include "util/json.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace vantrell {

// Data format templates: the service's per-device rules (`data_format`) that
// assign roles by file-name pattern and set per-role counts. A template replaces
// the kit rules. A template of the wrong shape (config, rules, a rule, its role
// or its patterns, min_count/max_count) throws Json::type_error.

// Whether one template pattern accepts a file name: "*" is any run of characters,
// "?" exactly one, anything else itself; case is ignored and the whole name must
// match. An encrypted channel block ("ch1_video.enc") is also accepted by a
// pattern for its plain video ("ch1_video.mp4").
bool templatePattern(const QString& filename, const QString& pattern);

// The role of a file under a template: the role of the rule whose pattern accepts
// it, else the built-in role, else "attachment". Throws FormatError when rules of
// two different roles accept the file.
QString templateRole(const QString& filename, const Json& dataFormat);

// Every way the assets break the template (encryption key, extra files, naming,
// counts), in that order; empty when the folder satisfies it. Texts are Chinese only.
QStringList templateProblems(const QList<LocalAsset>& assets, const Json& dataFormat);

namespace capture_internal {

struct TemplateRule {
  const Json* json = nullptr;  // the rule object inside the template
  QString role;
  QList<QRegularExpression> patterns;
};

// A template checked for shape and with its patterns compiled, so that a folder
// of many files compiles each pattern once. Refers into the template it was
// made from, which must outlive it.
struct CompiledTemplate {
  QList<TemplateRule> rules;
  bool allowExtraFiles = false;

  static CompiledTemplate compile(const Json& dataFormat);
  QString roleFor(const QString& filename) const;
};

}  // namespace capture_internal
}  // namespace vantrell
