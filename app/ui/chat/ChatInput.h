#pragma once

#include "media/Photo.h"
#include "service/chat/ChatRoom.h"
#include "shared/MediaRules.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

class EmojiPanel;
class MessageBox;
class RoundButton;

// A circular button with an icon at 0.6 of its side. The keyboard reaches it with Tab; a click
// leaves the focus where it was (in the message box).
class RoundButton : public QAbstractButton {
    Q_OBJECT

public:
    RoundButton(std::function<void(QPainter &, const QRectF &, const QColor &)> icon, const QString &tooltip,
                QColor background = QColor(0x3A, 0x36, 0x30), QColor foreground = QColor(0xF4, 0xEE, 0xDF),
                int side = 40, QWidget *parent = nullptr);
    void setIcon(std::function<void(QPainter &, const QRectF &, const QColor &)> icon, const QString &tooltip);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    std::function<void(QPainter &, const QRectF &, const QColor &)> _icon;
    QColor _background;
    QColor _foreground;
};

// The line over the input bar while uploads run: a spinner (or the fraction) and the label.
class UploadLine : public QWidget {
    Q_OBJECT

public:
    explicit UploadLine(QWidget *parent = nullptr);
    void set(const QString &label, std::optional<double> fraction);
    QString text() const;
    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    std::optional<double> _fraction;
    int _angle = 0;
    QTimer *_spin;
};

// The input area of the chat screen: the upload line, the input bar (attachments, the message
// box, the emoji toggle and the send button) and the emoji and sticker panel. It sends into its
// room through the service and tells the screen only by its signals.
class ChatInput : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 maxFileBytes = shared::kFileMaxBytes;
    static constexpr qint64 maxPictureBytes = 5242880;

    ChatInput(service::ChatService *chat, service::ChatRoom room, QWidget *parent = nullptr);
    // Keeps what is left in the box as the room's draft.
    ~ChatInput() override;

    MessageBox *box() const { return _box; }
    EmojiPanel *panel() const { return _panel; }
    bool panelOpen() const;
    UploadLine *uploadLine() const { return _uploadLine; }
    int uploads() const { return _uploads; }
    QLabel *counter() const { return _counter; }
    RoundButton *attachButton() const { return _attach; }
    RoundButton *emojiButton() const { return _emoji; }
    RoundButton *sendButton() const { return _send; }

    void toggleEmoji();
    QCoro::Task<> send();
    QCoro::Task<> sendSticker(QString id);
    // The attachment sheet, then the picker of what was chosen.
    QCoro::Task<> attach();
    // What the pickers hand over: a picture to send as a photo, or any file.
    QCoro::Task<> sendPhotoAt(QString path);
    QCoro::Task<> sendFileAt(QString path);
    // Files dropped on the room or pasted: pictures as photos, the rest as files, one after
    // another in the given order. The ones that cannot go are named in one toast, each with its
    // reason; the others are sent.
    QCoro::Task<> sendFiles(QStringList paths);
    // A picture inserted from the clipboard or the keyboard.
    QCoro::Task<> sendPicture(QByteArray bytes, QString mimeType);

    // Stores the box's text as the room's draft now rather than after the pause in typing.
    void saveDraft();

    // Runs an upload with the progress line; its failure shows as "전송 실패: …".
    using UploadAction = std::function<QCoro::Task<>(std::function<void(double)>)>;
    QCoro::Task<> upload(QString label, UploadAction action);

signals:
    // A send or upload finished (tests wait for it).
    void sendFinished();

private:
    void _updateCounter();
    QCoro::Task<> _uploadPhoto(media::Photo photo);

    QPointer<service::ChatService> _chat;
    service::ChatRoom _room;
    QTimer *_draftTimer;
    MessageBox *_box;
    RoundButton *_attach;
    RoundButton *_emoji;
    RoundButton *_send;
    QLabel *_counter;
    UploadLine *_uploadLine;
    EmojiPanel *_panel = nullptr;
    int _uploads = 0;
};

} // namespace quillo::ui
