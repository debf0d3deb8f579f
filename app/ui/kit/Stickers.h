#pragma once

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quillo::ui {

// A tab of the sticker panel: its label and its sticker ids in display order.
struct StickerSet {
    QString name;
    QStringList ids;
};

// "여친", "아이", "토끼".
const QList<StickerSet> &stickerSets();
// Every id with a packaged picture: the three sets and the older "cat_" stickers.
const QSet<QString> &knownStickers();
// The packaged picture of a sticker id.
QString stickerPath(const QString &id);

// A sticker fitted in a square; an unknown id (or a picture that does not load) shows the
// emoticon outline over "이모티콘".
class StickerImage : public QWidget {
    Q_OBJECT

public:
    StickerImage(const QString &id, int side, QWidget *parent = nullptr);
    QString id() const { return _id; }
    bool isPlaceholder() const { return _image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _id;
    QImage _image;
};

} // namespace quillo::ui
