#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>

class QPainter;

namespace quillo::ui {

// Avatars drawn straight into painted list rows: the same choice of picture as CharacterAvatar,
// with each tile scaled once per code and size. `changed` asks the lists to repaint when a
// network picture arrives.
class AvatarTiles : public QObject {
    Q_OBJECT

public:
    static AvatarTiles &instance();

    void paint(QPainter &painter, const QRectF &box, const QString &code, bool group = false);

signals:
    void changed();

private:
    AvatarTiles();
    const QImage *_tile(const QString &source, const QImage &picture, int pixels);

    QHash<QString, QImage> _tiles; // "<source>@<pixels>" → tile
    QSet<QString> _failed;
};

} // namespace quillo::ui
