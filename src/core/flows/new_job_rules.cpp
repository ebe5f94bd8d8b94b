/*
 * Derives small answers from what it is handed and keeps no state between calls: a kit guess from
 * a device preview, one slice of the label tree, the label step's hint, and the message for a
 * folder or device error. The exception_ptr overload unwraps its error and passes it to the other
 * overload.
 */
#include "flows/new_job_rules.h"

#include "util/errors.h"

#include <QRegularExpression>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace vantrell {

// File names outweigh the preview's own kit: "CH2_Video.mp4" is lowered to "ch2_video.mp4" and
// matches, so the answer is quad whatever preview.kit says. Any other kit gives nullopt, not its
// name.
std::optional<QString> suggestedKit(const DevicePreview& preview) {
  static const QRegularExpression channelVideo(u"ch\\d+_video"_s);
  for (const QString& file : preview.files)
    if (channelVideo.match(file.toLower()).hasMatch()) return u"quad"_s;
  if (preview.kit == u"quad"_s) return u"quad"_s;
  return std::nullopt;
}

// Keeps the order of the input. Without a parentId the whole level is returned; with level 2 and
// parent 7, just the level 2 labels whose parentId is 7.
QList<SelectableLabel> labelsAt(const QList<SelectableLabel>& labels, qint64 level,
                                std::optional<qint64> parentId) {
  QList<SelectableLabel> result;
  for (const SelectableLabel& label : labels)
    if (label.level == level && (!parentId || label.parentId == parentId)) result.append(label);
  return result;
}

// Tests the deepest choice first. A level 3 choice counts only together with level 2, so (true,
// false, true) still asks for a level 2 label.
QString labelGuidance(bool level1Chosen, bool level2Chosen, bool level3Chosen) {
  if (level2Chosen && level3Chosen)
    return trText("vantrell::NewJobRules", "Labels selected. Click \"Add to queue\".");
  if (level2Chosen)
    return trText(
        "vantrell::NewJobRules",
        "Labels selected. Click \"Add to queue\", or optionally choose a level 3 label for more detail.");
  if (level1Chosen)
    return trText("vantrell::NewJobRules",
                  "Choose a required level 2 label to enable \"Add to queue\". Level 3 is optional.");
  return trText("vantrell::NewJobRules",
                "Choose a level 1 label, then a required level 2 label. Level 3 is optional. Then click "
                "\"Add to queue\".");
}

UiText folderErrorText(const std::exception& error) {
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error))
    return uiText("vantrell::NewJobRules", "Cannot read the folder. Check the path and permissions.");
  return errorUiText(error);
}

// An exception_ptr can be examined only by rethrowing it, and rethrowing a null one is undefined,
// hence the check. Null and non-standard exceptions both end at "Unknown error".
UiText folderErrorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return folderErrorText(e);
  } catch (...) {
  }
  return uiText("vantrell::NewJobRules", "Unknown error");
}

}  // namespace vantrell
