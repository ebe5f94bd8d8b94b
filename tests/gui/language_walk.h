#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace vantrell::test {

// The texts on `top` and on every widget under it that the user can see
// (label and button texts, line edit placeholders, combo box items, item view
// texts, read-only text views, tooltips, accessible names and the window
// title) that do not belong to the language shown. In English (`zh` false): a
// Chinese character, Chinese or full-width punctuation, or wide quotes. In
// Chinese: a text without any Chinese character that holds an English word;
// tokens with digits or with the inner punctuation of names, paths and
// addresses (file names, serials, ids, URLs, units like MB/s) are data, not words.
// Each occurrence of a `userData` string (names, folders, labels, messages from
// the service) is left out first, and so are the language names on the
// language switches and the few names that read the same in both languages.
// Each fault reads "objectName [what]: text".
QStringList findLanguageFaults(QWidget* top, bool zh, const QStringList& userData);

}  // namespace vantrell::test
