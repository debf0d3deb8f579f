#pragma once

#include "media/Photo.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace quillo::ui {

// Lets the user pick a picture with the desktop's file dialog on the Pictures folder and prepares
// it for a photo message. Nothing when the dialog is cancelled or `parent` closed meanwhile; fails
// with "그림 파일을 읽지 못했습니다" for a file that is no picture.
QCoro::Task<std::optional<media::Photo>> pickPhoto(QWidget *parent);

} // namespace quillo::ui
