#include "AvatarTiles.h"

#include "service/CharacterCatalog.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Icons.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QPainter>
#include <QPainterPath>

namespace quillo::ui {

AvatarTiles &AvatarTiles::instance()
{
    static AvatarTiles *tiles = new AvatarTiles;
    return *tiles;
}

AvatarTiles::AvatarTiles()
{
    NetworkImages &images = NetworkImages::instance();
    connect(&images, &NetworkImages::loaded, this, [this] { emit changed(); });
    connect(&images, &NetworkImages::failed, this, [this](const QString &url) {
        _failed.insert(url);
        emit changed();
    });
    connect(&service::CharacterCatalog::instance(), &service::CharacterCatalog::changed, this, [this] {
        _failed.clear();
        emit changed();
    });
}

const QImage *AvatarTiles::_tile(const QString &source, const QImage &picture, int pixels)
{
    const QString key = source + QLatin1Char('@') + QString::number(pixels);
    auto found = _tiles.constFind(key);
    if (found != _tiles.constEnd())
        return &*found;
    if (picture.isNull())
        return nullptr;
    // Scaled to cover the tile, then the middle cut out.
    const QImage scaled = picture.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return &*_tiles.insert(key, scaled.copy((scaled.width() - pixels) / 2, (scaled.height() - pixels) / 2, pixels, pixels));
}

void AvatarTiles::paint(QPainter &painter, const QRectF &box, const QString &code, bool group)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, characterRadius(box.width()), characterRadius(box.width()));
    painter.setClipPath(clip);

    const AvatarChoice choice = chooseAvatar(code);
    const int pixels = qMax(1, qRound(box.width() * painter.device()->devicePixelRatioF()));
    const QImage *tile = nullptr;
    if (!choice.network.isEmpty() && !_failed.contains(choice.network)) {
        NetworkImages &images = NetworkImages::instance();
        if (const std::optional<QImage> ready = images.cached(choice.network))
            tile = _tile(choice.network, *ready, pixels);
        else
            images.request(choice.network);
    }
    if (!tile && !choice.packaged.isEmpty())
        tile = _tile(choice.packaged, packagedImage(choice.packaged), pixels);
    if (tile) {
        painter.drawImage(box, *tile);
    } else {
        painter.fillRect(box, theme::raised);
        const qreal glyph = 0.6 * box.width();
        paintIcon(painter, group ? Icon::groups : Icon::person,
                  QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph), theme::gold);
    }
    painter.restore();
}

} // namespace quillo::ui
