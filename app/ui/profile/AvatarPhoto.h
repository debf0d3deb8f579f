#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace quillo::ui {

// Stores a cropped avatar JPEG and yields its avatar code ("p:" + id).
using AvatarUpload = std::function<QCoro::Task<QString>(QByteArray jpeg)>;

// The user's own photo as avatar: the source sheet, the picker, the shrink step, the crop screen
// and the upload. Yields the upload's avatar code, or nothing when the user cancelled somewhere
// or a step failed (then a toast has said why).
QCoro::Task<std::optional<QString>> pickAvatarPhoto(QWidget *context, AvatarUpload upload);

// Starts `action` under a dialog that cannot be dismissed, "사진을 올리는 중…"; the dialog closes
// whether the action succeeds or fails, and the failure is passed on.
QCoro::Task<QString> _uploading(QWidget *context, std::function<QCoro::Task<QString>()> action);

// The "사진파일" choice chip; tapping it runs `action`.
QPushButton *photoChip(std::function<void()> action, bool selected, QWidget *parent = nullptr);

// Test hook: what the picker answers instead of the desktop's file dialog. An empty path means
// cancelled.
using AvatarFileChooser = std::function<QString(QWidget *parent)>;
void setAvatarFileChooser(AvatarFileChooser chooser);

} // namespace quillo::ui
