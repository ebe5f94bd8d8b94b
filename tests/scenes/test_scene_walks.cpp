// Walks every page and state the screenshot tool renders, in both languages at
// 960 × 640 and 1280 × 720: no text needs more room than it has, and every
// interactive object is named, has a fitting role and a default action.
#include "../gui/language_walk.h"
#include "scenes.h"
#include "widgets/elide.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <clocale>
#include <set>

using namespace Qt::StringLiterals;
using namespace vantrell::screens;

namespace {

struct Findings {
  bool walked = false;
  QString walkError;
  SceneSummary summary;
  std::set<QString> clipped;
  std::set<QString> inaccessible;
  std::set<QString> wrongLanguage;
  std::set<QString> untranslated;
};

// What the sample service, the sample sessions and the sample jobs say: user
// data, shown as it comes in any language. Every string literal with Chinese
// in the tools that make them, and the English names they seed.
const QStringList& sampleData() {
  static const QStringList texts = [] {
    QStringList found;
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\n]*[\\x{4e00}-\\x{9fff}][^\"\\n]*)\""));
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]+"));
    for (const char* folder : {"tools/devservice", "tools/screens", "tools/sessiongen"}) {
      QDirIterator files(QString::fromUtf8(VANTRELL_SOURCE_DIR) + u'/' + QString::fromLatin1(folder),
                         {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
      while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(source); match.hasNext();) found << match.next().captured(1);
        // Names the sample service keeps in longer texts (its label tree).
        for (auto match = chinese.globalMatch(source); match.hasNext();) found << match.next().captured();
      }
    }
    // English-looking names the sample service seeds (accounts, organisations,
    // device models and vendors, serials) and the transport errors the sample
    // jobs carry: shown as they are in Chinese too.
    const QString service = QString::fromUtf8(VANTRELL_SOURCE_DIR) + u"/tools/devservice"_s;
    static const QRegularExpression seedValue(QStringLiteral("'([A-Z][A-Za-z0-9 ]*)'"));
    static const QRegularExpression account(QStringLiteral("\\{\\d+, \"([a-z]+)\""));
    static const QRegularExpression jobError(QStringLiteral("error = u\"([^\"\\n]+)\"_s"));
    const std::pair<QString, const QRegularExpression*> english[] = {
        {service + u"/devices.cpp"_s, &seedValue},
        {service + u"/accounts.cpp"_s, &seedValue},
        {service + u"/accounts.cpp"_s, &account},
        {QString::fromUtf8(VANTRELL_SOURCE_DIR) + u"/tools/screens/shots.cpp"_s, &jobError},
    };
    for (const auto& [path, pattern] : english) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString source = QString::fromUtf8(file.readAll());
      for (auto match = pattern->globalMatch(source); match.hasNext();) found << match.next().captured(1);
    }
    found.removeDuplicates();
    return found;
  }();
  return texts;
}

QString describe(const QWidget* widget) {
  QString name = widget->objectName();
  if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className());
  return name;
}

QString plainText(const QLabel* label) {
  const QString text = label->text();
  if (label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
  }
  return text;
}

// Why the text of `widget` does not fit, or an empty string.
QString textProblem(QWidget* widget) {
  const QFontMetrics metrics = widget->fontMetrics();
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    const QString text = plainText(label);
    if (text.trimmed().isEmpty()) return {};
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(label->width());
      if (needed > label->height())
        return u"wrapped text needs %1 px high, has %2: \""_s.arg(needed).arg(label->height()) + text + u'"';
    } else {
      const QSize needed = label->sizeHint();
      if (needed.width() > label->width() || needed.height() > label->height())
        return u"needs %1×%2, has %3×%4: \""_s.arg(needed.width())
                   .arg(needed.height())
                   .arg(label->width())
                   .arg(label->height()) +
               text + u'"';
    }
    return {};
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    const QString text = button->text();
    const QSize needed = button->sizeHint();
    if (!text.isEmpty() && (needed.width() > button->width() || needed.height() > button->height()))
      return u"needs %1×%2, has %3×%4: \""_s.arg(needed.width())
                 .arg(needed.height())
                 .arg(button->width())
                 .arg(button->height()) +
             text + u'"';
    return {};
  }
  if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QMargins margins = field->textMargins();
    const QRect room = field->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                           .marginsRemoved(margins)
                           .adjusted(2, 0, -2, 0);
    if (metrics.height() > room.height())
      return u"text needs %1 px high, has %2"_s.arg(metrics.height()).arg(room.height());
    const QString shown = field->text().isEmpty() ? field->placeholderText()
                                                  : (field->isReadOnly() ? field->displayText() : QString());
    if (!shown.isEmpty() && metrics.horizontalAdvance(shown) > room.width())
      return u"needs %1 px wide, has %2: \""_s.arg(metrics.horizontalAdvance(shown)).arg(room.width()) +
             shown + u'"';
    return {};
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    option.subControls = QStyle::SC_All;
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QString shown = combo->currentText().isEmpty() ? combo->placeholderText() : combo->currentText();
    if (metrics.height() > room.height())
      return u"text needs %1 px high, has %2"_s.arg(metrics.height()).arg(room.height());
    if (!shown.isEmpty() && metrics.horizontalAdvance(shown) > room.width() + 1)
      return u"needs %1 px wide, has %2: \""_s.arg(metrics.horizontalAdvance(shown)).arg(room.width()) +
             shown + u'"';
  }
  return {};
}

// Why an ellipsis in `widget` hides text for good, or an empty string: a text
// the elide helper cut must have its full text in the tooltip, and a label
// must not end in "…" while it needs more room than it has (cut elsewhere).
QString elideProblem(QWidget* widget) {
  const QVariant full = widget->property(vantrell::gui::kFullTextProperty);
  if (full.isValid()) {
    QString shown = widget->property(vantrell::gui::kShownTextProperty).toString();
    if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
    if (shown != full.toString() && !widget->toolTip().contains(full.toString()))
      return u"shows \""_s + shown + u"\" without its full text in the tooltip"_s;
    return {};
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    const QString text = plainText(label).trimmed();
    if (text.endsWith(u'…') && label->sizeHint().width() > label->width())
      return u"cut with an ellipsis outside the elide helper: \""_s + text + u'"';
  }
  return {};
}

// Why `widget` is cut by one of its parents (the window edge included), or an
// empty string. Scrolled content is not cut: its scroll area is checked.
QString cutProblem(QWidget* widget) {
  QRect shown = widget->rect();
  QPoint offset;  // of `shown` in the coordinates of `up`
  QWidget* child = widget;
  for (QWidget* up = widget->parentWidget(); up; child = up, up = up->parentWidget()) {
    offset += child->pos();
    auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
    if (area && area->viewport() == up) return {};
    if (child->isWindow()) break;
    const QRect inParent = shown.translated(offset);
    const QRect kept = inParent & up->rect();
    if (kept != inParent) {
      return u"cut by %1 (%2×%3 of %4×%5 shown)"_s.arg(describe(up))
          .arg(kept.width())
          .arg(kept.height())
          .arg(inParent.width())
          .arg(inParent.height());
    }
  }
  return {};
}

bool isTextWidget(QWidget* widget) {
  return qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
         qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget);
}

bool isInteractive(QWidget* widget) {
  // Windows, scroll bars and viewports belong to the window or the scroll area around them.
  if (widget->isWindow() || qobject_cast<QLabel*>(widget) || qobject_cast<QScrollBar*>(widget)) return false;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
      area && area->viewport() == widget)
    return false;
  if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
      qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
      qobject_cast<QAbstractSpinBox*>(widget))
    return !qobject_cast<QComboBox*>(widget->parentWidget()) &&
           !qobject_cast<QAbstractSpinBox*>(widget->parentWidget());
  if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return view->focusPolicy() != Qt::NoFocus;
  if (qobject_cast<QAbstractScrollArea*>(widget)) return false;
  if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor)
    return true;
  return (widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QTextEdit*>(widget) &&
         !qobject_cast<QPlainTextEdit*>(widget) && widget->metaObject() != &QWidget::staticMetaObject;
}

// The roles that fit what a widget does, and whether a default action is needed.
struct RoleRule {
  QList<QAccessible::Role> roles;
  bool needsAction;
};

RoleRule expectedRole(QWidget* widget) {
  using R = QAccessible::Role;
  if (qobject_cast<QCheckBox*>(widget)) return {{R::CheckBox}, true};
  if (qobject_cast<QRadioButton*>(widget)) return {{R::RadioButton}, true};
  if (qobject_cast<QAbstractButton*>(widget))
    return {{R::Button, R::ButtonMenu, R::ButtonDropDown, R::PageTab, R::CheckBox}, true};
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
    return {{R::EditableText, R::SpinBox}, false};
  if (qobject_cast<QComboBox*>(widget)) return {{R::ComboBox}, false};
  if (qobject_cast<QAbstractSlider*>(widget)) return {{R::Slider, R::ScrollBar}, false};
  if (qobject_cast<QAbstractItemView*>(widget)) return {{R::List, R::Table, R::Tree}, false};
  // Anything else one clicks acts as a button or a tab; a page that only takes
  // the keyboard focus for its shortcuts reads as a page.
  if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor)
    return {{R::Button, R::PageTab, R::CheckBox, R::Link}, true};
  return {{R::Client, R::Pane}, false};
}

QString accessibilityProblem(QWidget* widget) {
  QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
  if (!object) return u"no accessible object"_s;
  if (object->text(QAccessible::Name).trimmed().isEmpty()) return u"no accessible name"_s;
  const RoleRule rule = expectedRole(widget);
  if (!rule.roles.contains(object->role()))
    return u"role %1 does not fit a %2"_s.arg(int(object->role()))
        .arg(QString::fromLatin1(widget->metaObject()->className()));
  // A disabled button offers no action until it can act.
  if (rule.needsAction && widget->isEnabled()) {
    QAccessibleActionInterface* actions = object->actionInterface();
    const QStringList names = actions ? actions->actionNames() : QStringList();
    if (!names.contains(QAccessibleActionInterface::pressAction()) &&
        !names.contains(QAccessibleActionInterface::toggleAction()))
      return u"no press or toggle action"_s;
  }
  return {};
}

void inspect(const SceneVisit& scene, Findings& findings) {
  const QString where = scene.name + u' ' + scene.variant.suffix() + u": "_s;
  for (QWidget* window : sceneWindows(scene.root)) {
    // The English window shows Chinese only where the data is Chinese; the
    // Chinese one shows English only where the data is English.
    std::set<QString>& faults = scene.variant.zh ? findings.untranslated : findings.wrongLanguage;
    for (const QString& fault : vantrell::test::findLanguageFaults(window, scene.variant.zh, sampleData()))
      faults.insert(where + fault);
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
      if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) continue;
      if (const QString problem = elideProblem(widget); !problem.isEmpty())
        findings.clipped.insert(where + describe(widget) + u' ' + problem);
      if (isTextWidget(widget)) {
        QString problem = textProblem(widget);
        if (problem.isEmpty()) problem = cutProblem(widget);
        if (!problem.isEmpty()) findings.clipped.insert(where + describe(widget) + u' ' + problem);
      }
      if (isInteractive(widget)) {
        const QString problem = accessibilityProblem(widget);
        if (!problem.isEmpty()) findings.inaccessible.insert(where + describe(widget) + u' ' + problem);
      }
    }
  }
}

// Qt's own controls, whose press actions Qt implements.
bool isStandardControl(QWidget* widget) {
  return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
         qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
         qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

// The signals of `widget`'s own class (not those every widget has) that fire
// while `act` runs.
QSet<QByteArray> signalsDuring(QWidget* widget, const std::function<void()>& act) {
  const QMetaObject* meta = widget->metaObject();
  std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> spies;
  for (int i = QWidget::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() == QMetaMethod::Signal)
      spies.emplace_back(method.methodSignature(), std::make_unique<QSignalSpy>(widget, method));
  }
  act();
  QSet<QByteArray> fired;
  for (const auto& [signature, spy] : spies)
    if (!spy->isEmpty()) fired.insert(signature);
  return fired;
}

// Widgets that act on a click without being Qt buttons (a drop zone, a tile)
// offer a press action to assistive technology: it must do what the click
// does. Clicks change the scene, so this runs last, on a scene that is thrown
// away afterwards.
void checkDefaultActions(const SceneVisit& scene, Findings& findings) {
  const QString where = scene.name + u' ' + scene.variant.suffix() + u": "_s;
  QList<QPointer<QWidget>> candidates;
  for (QWidget* window : sceneWindows(scene.root))
    for (QWidget* widget : window->findChildren<QWidget*>())
      if (!isStandardControl(widget) && isInteractive(widget)) candidates << widget;
  for (const QPointer<QWidget>& widget : candidates) {
    if (!widget || !widget->isVisible() || !widget->isEnabled()) continue;
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = object ? object->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) continue;
    const QString name = describe(widget);
    const QSet<QByteArray> byClick = signalsDuring(
        widget, [&] { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); });
    if (!widget || !widget->isVisible() || !widget->isEnabled()) continue;
    object = QAccessible::queryAccessibleInterface(widget);
    actions = object ? object->actionInterface() : nullptr;
    if (!actions) continue;
    const QSet<QByteArray> byPress =
        signalsDuring(widget, [&] { actions->doAction(QAccessibleActionInterface::pressAction()); });
    if (byClick != byPress) {
      auto list = [](const QSet<QByteArray>& set) {
        QStringList names;
        for (const QByteArray& signature : set) names << QString::fromLatin1(signature);
        names.sort();
        return names.isEmpty() ? u"nothing"_s : names.join(u", "_s);
      };
      findings.inaccessible.insert(where + name + u" press action emits "_s + list(byPress) +
                                   u", a click emits "_s + list(byClick));
    }
  }
}

Findings& walk() {
  static Findings findings;
  if (findings.walked) return findings;
  findings.walked = true;
  SceneOptions options;
  options.binDir = QString::fromUtf8(VANTRELL_BIN_DIR);
  options.variants = sceneVariants({u"zh"_s, u"en"_s}, {u"dark"_s}, {u"960x640"_s, u"1280x720"_s});
  const QByteArray only = qgetenv("VANTRELL_SCENES_ONLY");
  if (!only.isEmpty()) options.only = QRegularExpression(QString::fromUtf8(only));
  try {
    findings.summary = forEachScene(options, [](const SceneVisit& scene) {
      inspect(scene, findings);
      checkDefaultActions(scene, findings);
    });
  } catch (const std::exception& error) {
    findings.walkError = QString::fromUtf8(error.what());
  }
  return findings;
}

std::string lines(const std::set<QString>& items) {
  QString text;
  for (const QString& item : items) text += u"\n  "_s + item;
  return text.toStdString();
}

TEST(SceneWalk, EveryScenesIsBuilt) {
  const Findings& findings = walk();
  ASSERT_TRUE(findings.walkError.isEmpty()) << findings.walkError.toStdString();
  EXPECT_TRUE(findings.summary.skipped.isEmpty()) << findings.summary.skipped.join(u"\n"_s).toStdString();
  EXPECT_GT(findings.summary.visited, 0);
}

TEST(SceneWalk, TheEnglishWindowShowsChineseOnlyInUserData) {
  const Findings& findings = walk();
  ASSERT_TRUE(findings.walkError.isEmpty()) << findings.walkError.toStdString();
  EXPECT_TRUE(findings.wrongLanguage.empty())
      << findings.wrongLanguage.size() << " in the other language:" << lines(findings.wrongLanguage);
}

TEST(SceneWalk, TheChineseWindowShowsNoEnglishWithAChineseForm) {
  const Findings& findings = walk();
  ASSERT_TRUE(findings.walkError.isEmpty()) << findings.walkError.toStdString();
  EXPECT_TRUE(findings.untranslated.empty())
      << findings.untranslated.size() << " left in English:" << lines(findings.untranslated);
}

TEST(SceneWalk, NoTextNeedsMoreRoomThanItHas) {
  const Findings& findings = walk();
  ASSERT_TRUE(findings.walkError.isEmpty()) << findings.walkError.toStdString();
  EXPECT_TRUE(findings.clipped.empty()) << findings.clipped.size() << " clipped:" << lines(findings.clipped);
}

TEST(SceneWalk, EveryInteractiveObjectIsNamedWithAFittingRoleAndAction) {
  const Findings& findings = walk();
  ASSERT_TRUE(findings.walkError.isEmpty()) << findings.walkError.toStdString();
  EXPECT_TRUE(findings.inaccessible.empty())
      << findings.inaccessible.size() << " problems:" << lines(findings.inaccessible);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  // The accessibility tree is built only while something asks for it.
  QAccessible::setActive(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
