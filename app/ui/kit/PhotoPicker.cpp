/*
 * Asks for a file in a modal dialog, then hands the chosen path to the media code and awaits the
 * prepared photo.
 */
#include "PhotoPicker.h"

#include <QFileDialog>
#include <QPointer>

namespace quillo::ui {

QCoro::Task<std::optional<media::Photo>> pickPhoto(QWidget *parent)
{
    QPointer<QWidget> screen(parent);
    const QString filter = QStringLiteral("사진 (%1)").arg(media::photoPickerPatterns().join(QLatin1Char(' ')));
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("사진 고르기"),
                                                      media::photoPickerFolder(), filter);
    // The file dialog runs its own event loop, so the parent can be destroyed before it returns;
    // `screen` is then null.
    if (path.isEmpty() || !screen)
        co_return std::nullopt;
    auto photo = media::pickPhoto(path);
    co_return co_await photo;
}

} // namespace quillo::ui
