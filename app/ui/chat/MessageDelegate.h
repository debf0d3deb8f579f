#pragma once

#include "ui/chat/MessageModel.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class ChatMedia;

// Sizes of the picture boxes, from the message's "w" and "h" (1 when missing or unreadable).
QSize photoBubbleSize(const service::ChatMessage &message);
QSize emoticonBubbleSize(const service::ChatMessage &message);
// The line under a long text cut short: "전체 보기".
QString moreText();

// Where each part of a row goes, in row coordinates.
struct RowGeometry {
    int height = 0;
    QRect bubble;
    QRect avatar;  // empty unless the row shows the sender's avatar
    QRect name;    // empty unless the row shows the sender's name
    QRect unread;
    QRect time;
    QRect text;    // the text inside a text or deleted bubble, or the name inside a file bubble
    QRect detail;  // the size or progress line of a file bubble
    int wrap = 0;  // the width a text message is broken into lines at
    bool bigEmoji = false; // a text of one to three emoji, drawn large without a bubble
    QRect more;    // "전체 보기" under a long text cut after its first lines; empty when shown whole
};

// Paints the rows of the message list. Row heights are computed once per row and width and kept
// until the row's look changes; laid-out texts are kept for the rows painted most recently.
class MessageDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int sidePadding = 12;
    // Longer texts show their first `foldedLines` lines and "전체 보기".
    static constexpr int foldAfterLines = 24;
    static constexpr int foldedLines = 16;

    MessageDelegate(const MessageModel *model, service::ChatService *chat, ChatMedia *media,
                    const QHash<QString, double> *downloads, QObject *parent = nullptr);

    // The width rows are laid out for (the list's viewport width).
    void setWidth(int width);
    int width() const { return _width; }
    void forget(int first, int last);
    void forgetAll();

    RowGeometry geometry(int row) const;

    // Animated emoticons and fading pictures in the given rows, which need the next frame.
    bool needsFrames(int first, int last) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Cached {
        int width = -1;
        RowGeometry geometry;
    };
    RowGeometry _compute(const MessageItem &item) const;
    std::shared_ptr<QTextLayout> _textLayout(const MessageItem &item, int maxWidth) const;
    void _paintDate(QPainter &p, const QRect &row, const MessageItem &item) const;
    void _paintMessage(QPainter &p, const QRect &row, const MessageItem &item, const RowGeometry &g) const;
    void _paintPicture(QPainter &p, const QRect &box, const QString &url, qreal radius, bool cover,
                       const QString &what, int days) const;
    void _paintFile(QPainter &p, const QRect &box, const MessageItem &item, const QColor &fill,
                    const QColor &ink, const RowGeometry &g, const QPoint &origin) const;
    void _paintAvatar(QPainter &p, const QRect &box, const QString &code) const;
    QPixmap _scaled(const QString &path, const QSize &size) const;

    const MessageModel *_model;
    QPointer<service::ChatService> _chat;
    ChatMedia *_media;
    const QHash<QString, double> *_downloads;
    int _width = 400;
    mutable QHash<QString, Cached> _heights;
    mutable QCache<QString, std::shared_ptr<QTextLayout>> _layouts{400};
    mutable QHash<QString, QPixmap> _pixmaps;
    QElapsedTimer _clock;
};

} // namespace quillo::ui
