#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace quillo::ui {

// Which pictures an avatar code needs: the packaged picture (or none) and a network picture to
// load over it (or none). With neither, the fallback tile shows.
struct AvatarChoice {
    QString packaged;
    QString network;
    bool operator==(const AvatarChoice &other) const = default;
};

// Decided by the code and the character catalogue's packaged codes and versions.
AvatarChoice chooseAvatar(const QString &code);

// An avatar as a rounded tile: a packaged or network picture, or the fallback person / group
// icon on the raised surface, optionally in a ring.
class CharacterAvatar : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMs = 150;

    enum class Shown { fallback, packaged, network };

    CharacterAvatar(const QString &code, int side, bool group = false, std::optional<QColor> ring = std::nullopt,
                    QWidget *parent = nullptr);

    void setCode(const QString &code);
    // A ring in this colour around the tile, or none.
    void setRing(std::optional<QColor> ring);
    QString code() const { return _code; }
    int side() const { return _side; }
    // The gap between tile and ring border.
    qreal ringGap() const;

    // What the tile shows now (the stand-in while a network picture loads or after it failed).
    Shown shown() const;
    AvatarChoice choice() const { return _choice; }

    QSize sizeHint() const override;

signals:
    // The picture on the tile changed (tests and the gallery wait for it).
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _rebuild();
    void _onLoaded(const QString &url, const QImage &image);
    void _onFailed(const QString &url);
    const QImage &_tile(const QImage &source, QImage &cache) const;

    QString _code;
    int _side;
    bool _group;
    std::optional<QColor> _ring;
    AvatarChoice _choice;
    QImage _standIn;     // the packaged picture, when there is one that loads
    QImage _networkImage;
    // The pictures cut and scaled to the tile once, not on every paint.
    mutable QImage _standInTile;
    mutable QImage _networkTile;
    qreal _fade = 1.0;   // opacity of the network picture
    bool _networkFailed = false;
    QVariantAnimation *_fadeIn;
};

} // namespace quillo::ui
