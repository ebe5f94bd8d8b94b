#include "language_walk.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace vantrell::test {

namespace {

// Named in their own language on the language switches.
const QStringList kLanguageNames = {QStringLiteral("中文"), QStringLiteral("English")};

// Words that stay as they are in the Chinese texts: names, units, keys and
// abbreviations.
const QStringList kSharedWords = {
    QStringLiteral("Vantrell"), QStringLiteral("Quellmark"), QStringLiteral("App"),   QStringLiteral("ID"),
    QStringLiteral("SN"),       QStringLiteral("CAM"),       QStringLiteral("IMU"),   QStringLiteral("SE4"),
    QStringLiteral("QC"),       QStringLiteral("rad"),       QStringLiteral("https"), QStringLiteral("http"),
    QStringLiteral("Shift"),    QStringLiteral("Esc"),       QStringLiteral("KB"),    QStringLiteral("MB"),
    QStringLiteral("GB"),
};

bool isChinese(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x3400 && u <= 0x9fff) || (u >= 0xf900 && u <= 0xfaff);
}

// Chinese and full-width punctuation, and the wide quotes Chinese texts use.
bool isWidePunctuation(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x3000 && u <= 0x303f) || (u >= 0xff00 && u <= 0xffef) || u == 0x201c || u == 0x201d;
}

QString plain(const QString& text) {
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString withoutUserData(QString text, const QStringList& userData) {
  // Paths and file names carry zero-width spaces where they may wrap.
  text.remove(QChar(0x200B));
  QStringList known = userData + kLanguageNames;
  // Longer strings first: a name may hold a shorter one.
  std::sort(known.begin(), known.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& data : std::as_const(known))
    if (!data.isEmpty()) text.replace(data, QStringLiteral(" "));
  return text;
}

// A token that holds a digit or a character no English word has inside it
// (file and folder names, serials, session and job ids, paths, addresses,
// units such as MB/s, versions) is data, not a sentence left untranslated.
bool isDataToken(const QString& token) {
  static const QRegularExpression data(QStringLiteral(R"([0-9_./:@\\=?&%#])"));
  return data.match(token).hasMatch();
}

std::optional<QString> faultOf(const QString& shown, bool zh, const QStringList& userData) {
  const QString text = withoutUserData(plain(shown), userData);
  if (!zh) {
    for (const QChar c : text)
      if (isChinese(c) || isWidePunctuation(c)) return QStringLiteral("Chinese in English");
    return std::nullopt;
  }
  if (std::any_of(text.begin(), text.end(), isChinese)) return std::nullopt;
  // Tokens end at spaces and at the punctuation around words ("Failed:" is a word).
  static const QRegularExpression token(
      QStringLiteral(R"([^\s,;:.!?()\[\]{}"'“”·…]+(?:[:.][^\s,;:.!?()\[\]{}"'“”·…]+)*)"));
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  for (auto tokens = token.globalMatch(text); tokens.hasNext();) {
    const QString found = tokens.next().captured();
    if (isDataToken(found)) continue;
    for (auto match = word.globalMatch(found); match.hasNext();)
      if (!kSharedWords.contains(match.next().captured())) return QStringLiteral("English in Chinese");
  }
  return std::nullopt;
}

struct Walk {
  QWidget* top;
  bool zh;
  const QStringList& userData;
  QStringList faults;

  void check(QWidget* widget, const QString& what, const QString& text) {
    if (text.isEmpty()) return;
    if (const std::optional<QString> fault = faultOf(text, zh, userData))
      faults.append(QStringLiteral("%1 [%2] %3: %4").arg(widget->objectName(), what, *fault, text));
  }

  void checkModel(QWidget* widget, const QAbstractItemModel* model) {
    if (!model) return;
    const QList<int> roles = model->roleNames().keys() + QList<int>{Qt::ToolTipRole, Qt::AccessibleTextRole,
                                                                    Qt::AccessibleDescriptionRole};
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      for (const int role : roles) {
        const QVariant value = model->data(index, role);
        if (value.typeId() == QMetaType::QString)
          check(widget, QStringLiteral("item %1 role %2").arg(row).arg(role), value.toString());
      }
    }
  }

  void visit(QWidget* widget) {
    if (widget != top && !widget->isVisibleTo(top)) return;
    if (widget->isWindow()) check(widget, QStringLiteral("title"), widget->windowTitle());
    check(widget, QStringLiteral("tooltip"), widget->toolTip());
    check(widget, QStringLiteral("accessible name"), widget->accessibleName());
    if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, QStringLiteral("text"), label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      check(widget, QStringLiteral("text"), button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
      check(widget, QStringLiteral("placeholder"), edit->placeholderText());
    if (auto* text = qobject_cast<QTextEdit*>(widget); text && text->isReadOnly())
      check(widget, QStringLiteral("text"), text->toPlainText());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      check(widget, QStringLiteral("placeholder"), combo->placeholderText());
      for (int i = 0; i < combo->count(); ++i)
        check(widget, QStringLiteral("item %1").arg(i), combo->itemText(i));
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
      checkModel(widget, view->model());
    }
  }
};

}  // namespace

QStringList findLanguageFaults(QWidget* top, bool zh, const QStringList& userData) {
  Walk walk{top, zh, userData, {}};
  walk.visit(top);
  for (QWidget* child : top->findChildren<QWidget*>()) walk.visit(child);
  return walk.faults;
}

}  // namespace vantrell::test
