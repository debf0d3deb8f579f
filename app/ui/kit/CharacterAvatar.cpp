#include "CharacterAvatar.h"

#include "service/CharacterCatalog.h"
#include "service/Characters.h"
#include "ui/kit/Icons.h"
#include "ui/kit/NetworkImages.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace quillo::ui {

using service::CharacterCatalog;

AvatarChoice chooseAvatar(const QString &code)
{
    if (code.isEmpty())
        return {};
    if (service::isPhotoAvatar(code))
        return {QString(), service::photoAvatarUrl(code)};
    const CharacterCatalog &catalog = CharacterCatalog::instance();
    const int version = catalog.versionOf(code);
    const QString packaged = catalog.isPackaged(code) ? catalog.packagedPath(code) : QString();
    // The packaged picture is enough up to version 1. A packaged code at version 3 gets both: the
    // packaged picture at once and the network one over it.
    if (!packaged.isEmpty() && version <= 1)
        return {packaged, QString()};
    return {packaged, service::characterUrl(code, version)};
}

CharacterAvatar::CharacterAvatar(const QString &code, int side, bool group, std::optional<QColor> ring,
                                 QWidget *parent)
    : QWidget(parent)
    , _code(code)
    , _side(side)
    , _group(group)
    , _ring(ring)
    , _fadeIn(new QVariantAnimation(this))
{
    // A side of 40 with a ring has a gap of 0.04 * 40 + 2 = 3.6, so the widget is 47.2, rounded to
    // 47; without a ring it stays at 40.
    const int outer = qRound(side + 2 * ringGap());
    setFixedSize(outer, outer);
    _fadeIn->setDuration(fadeMs);
    _fadeIn->setStartValue(0.0);
    _fadeIn->setEndValue(1.0);
    connect(_fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _fade = value.toReal();
        update();
    });
    connect(&CharacterCatalog::instance(), &CharacterCatalog::changed, this, &CharacterAvatar::_rebuild);
    NetworkImages &images = NetworkImages::instance();
    connect(&images, &NetworkImages::loaded, this, &CharacterAvatar::_onLoaded);
    connect(&images, &NetworkImages::failed, this, &CharacterAvatar::_onFailed);
    // Comes after the connections, so that an answer to the request made here finds its slots.
    _rebuild();
}

qreal CharacterAvatar::ringGap() const
{
    return _ring ? 0.04 * _side + 2 : 0;
}

QSize CharacterAvatar::sizeHint() const
{
    return size();
}

void CharacterAvatar::setRing(std::optional<QColor> ring)
{
    if (ring == _ring)
        return;
    _ring = ring;
    const int outer = qRound(_side + 2 * ringGap());
    setFixedSize(outer, outer);
    update();
}

void CharacterAvatar::setCode(const QString &code)
{
    if (code == _code)
        return;
    _code = code;
    _rebuild();
}

CharacterAvatar::Shown CharacterAvatar::shown() const
{
    if (!_networkImage.isNull())
        return Shown::network;
    return _standIn.isNull() ? Shown::fallback : Shown::packaged;
}

void CharacterAvatar::_rebuild()
{
    const AvatarChoice choice = chooseAvatar(_code);
    // An unchanged choice keeps its picture and any running fade, and a failed load is not tried
    // again. While there is nothing to show and no failure the work is repeated, which also lets
    // the first call through for an empty code.
    if (choice == _choice && (!_standIn.isNull() || !_networkImage.isNull() || _networkFailed))
        return;
    _choice = choice;
    _standIn = choice.packaged.isEmpty() ? QImage() : packagedImage(choice.packaged);
    _networkImage = QImage();
    // _tile checks a cached tile by its width only, so tiles of the old pictures would otherwise
    // be painted for the new ones.
    _standInTile = _networkTile = QImage();
    _networkFailed = false;
    // A fade still running for the old picture would go on changing _fade.
    _fadeIn->stop();
    if (!choice.network.isEmpty()) {
        NetworkImages &images = NetworkImages::instance();
        if (const std::optional<QImage> ready = images.cached(choice.network)) {
            // Already in memory: no fade for a picture the user has seen.
            _networkImage = *ready;
            _fade = 1.0;
        } else {
            images.request(choice.network);
        }
    }
    update();
    emit pictureChanged();
}

void CharacterAvatar::_onLoaded(const QString &url, const QImage &image)
{
    // Each avatar hears of every loaded picture, so others are filtered out by URL. A repeated
    // answer is dropped too, or the fade would start again.
    if (url != _choice.network || !_networkImage.isNull())
        return;
    _networkImage = image;
    _networkTile = QImage();
    _fade = 0.0;
    // The repaints come from the animation's valueChanged, so no update() is needed here.
    _fadeIn->start();
    emit pictureChanged();
}

void CharacterAvatar::_onFailed(const QString &url)
{
    if (url != _choice.network)
        return;
    // What is on the tile stays; the flag only stops _rebuild from asking again for the same
    // choice.
    _networkFailed = true;
    emit pictureChanged();
}

const QImage &CharacterAvatar::_tile(const QImage &source, QImage &cache) const
{
    const qreal ratio = devicePixelRatioF();
    const int pixels = qMax(1, qRound(_side * ratio));
    // Side 40 at a ratio of 1.5 needs 60 pixels; moving to a screen with another ratio changes
    // that number and renews the tile.
    if (cache.isNull() || cache.width() != pixels) {
        // Scaled to cover the tile, then the middle cut out.
        const QImage scaled = source.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 300 x 200 source for a 60 pixel tile is scaled to 90 x 60 and cut from x = 15.
        cache = scaled.copy((scaled.width() - pixels) / 2, (scaled.height() - pixels) / 2, pixels, pixels);
        cache.setDevicePixelRatio(ratio);
    }
    return cache;
}

void CharacterAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal gap = ringGap();
    if (_ring) {
        const qreal border = 0.6 * gap;
        const qreal outer = _side + 2 * gap;
        // A pen draws half its width to each side of the line, so the box is inset by half the
        // border to keep the ring inside the widget.
        const QRectF ringBox(border / 2, border / 2, outer - border, outer - border);
        painter.setPen(QPen(*_ring, border));
        painter.setBrush(Qt::NoBrush);
        const qreal radius = characterRadius(outer) - border / 2;
        painter.drawRoundedRect(ringBox, radius, radius);
    }
    const QRectF tile(gap, gap, _side, _side);
    QPainterPath clip;
    clip.addRoundedRect(tile, characterRadius(_side), characterRadius(_side));
    painter.setClipPath(clip);

    const bool networkOpaque = !_networkImage.isNull() && _fade >= 1.0;
    if (!networkOpaque) {
        if (!_standIn.isNull()) {
            painter.drawImage(tile, _tile(_standIn, _standInTile));
        } else {
            painter.fillRect(tile, theme::raised);
            const qreal glyph = 0.6 * _side;
            paintIcon(painter, _group ? Icon::groups : Icon::person,
                      QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph), theme::gold);
        }
    }
    if (!_networkImage.isNull()) {
        painter.setOpacity(_fade);
        painter.drawImage(tile, _tile(_networkImage, _networkTile));
    }
}

} // namespace quillo::ui
