#include "NotificationAvatars.h"

#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/NetworkImages.h"

#include <QPainter>
#include <QPointer>

#include <memory>

namespace quillo::ui {

QImage drawnAvatar(const QString &code, int side)
{
    CharacterAvatar tile(code, side);
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the window background: the corners outside the rounded tile stay clear.
    tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

namespace {

void fetchAvatar(const QString &code, QObject *context, std::function<void()> ready)
{
    const QString url = chooseAvatar(code).network;
    NetworkImages &images = NetworkImages::instance();
    if (url.isEmpty() || images.cached(url)) {
        ready();
        return;
    }
    // One answer per fetch, loaded or failed, and none once the asker is gone.
    auto *watch = new QObject(context);
    auto answer = [watch, url, ready = std::move(ready), done = std::make_shared<bool>(false)](const QString &of) {
        if (of != url || *done)
            return;
        *done = true;
        watch->deleteLater();
        ready();
    };
    QObject::connect(&images, &NetworkImages::loaded, watch, [answer](const QString &of, const QImage &) { answer(of); });
    QObject::connect(&images, &NetworkImages::failed, watch, answer);
    images.request(url);
}

} // namespace

desktop::DesktopIntegration::AvatarPictures notificationAvatars()
{
    return {[](const QString &code) { return drawnAvatar(code); }, fetchAvatar};
}

} // namespace quillo::ui
