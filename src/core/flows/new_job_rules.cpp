#include "flows/new_job_rules.h"

#include "util/errors.h"

#include <QRegularExpression>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace vantrell {

std::optional<QString> suggestedKit(const DevicePreview& preview) {
  static const QRegularExpression channelVideo(u"ch\\d+_video"_s);
  for (const QString& file : preview.files)
    if (channelVideo.match(file.toLower()).hasMatch()) return u"quad"_s;
  if (preview.kit == u"quad"_s) return u"quad"_s;
  return std::nullopt;
}

QList<SelectableLabel> labelsAt(const QList<SelectableLabel>& labels, qint64 level,
                                std::optional<qint64> parentId) {
  QList<SelectableLabel> result;
  for (const SelectableLabel& label : labels)
    if (label.level == level && (!parentId || label.parentId == parentId)) result.append(label);
  return result;
}

QString labelGuidance(bool level1Chosen, bool level2Chosen, bool zh, bool level3Chosen) {
  if (level2Chosen && level3Chosen)
    return zh ? u"标签已选择，可以点击“加入队列”。"_s : u"Labels selected. Click “Add to queue”."_s;
  if (level2Chosen)
    return zh ? u"标签已选择，可以点击“加入队列”。如需更精确分类，也可继续选择三级标签。"_s
              : u"Labels selected. Click “Add to queue”, or optionally choose a level 3 label for more detail."_s;
  if (level1Chosen)
    return zh ? u"请选择二级标签（必选），选好后即可加入队列。三级标签可选。"_s
              : u"Choose a required level 2 label to enable “Add to queue”. Level 3 is optional."_s;
  return zh ? u"请先选择一级标签，再选择二级标签（必选）。三级标签可选，完成后点击“加入队列”。"_s
            : u"Choose a level 1 label, then a required level 2 label. Level 3 is optional. Then click “Add to queue”."_s;
}

QString folderErrorText(const std::exception& error, bool zh) {
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error))
    return zh ? u"无法读取目录，请检查路径和读取权限"_s
              : u"Cannot read the folder. Check the path and permissions."_s;
  return errorText(error, zh);
}

QString folderErrorText(std::exception_ptr error, bool zh) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return folderErrorText(e, zh);
  } catch (...) {
  }
  return zh ? u"未知错误"_s : u"Unknown error"_s;
}

}  // namespace vantrell
