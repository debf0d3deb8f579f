/*
 * Runs the chat's input area: the message box between its round buttons, an upload line and a
 * length counter above, and an emoji panel added below. Text and stickers go directly to the chat
 * service, while photos, files and inserted pictures pass through upload(), which shows the
 * progress and reports a failure. The signals start these sends as detached coroutines, so the
 * widget may be gone when one resumes; a QPointer is tested before the widget is used again.
 * Unsent text is stored with the service as the room's draft.
 */
#include "ChatInput.h"

#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "media/CutOut.h"
#include "media/LocalFiles.h"
#include "media/Photo.h"
#include "service/ErrorText.h"
#include "service/chat/ChatService.h"
#include "shared/BlockedFiles.h"
#include "shared/MediaRules.h"
#include "ui/chat/ChatIcons.h"
#include "ui/chat/EmojiPanel.h"
#include "ui/chat/MessageBox.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/PhotoPicker.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace quillo::ui {

using media::Photo;
using service::ChatRoom;

namespace {

const QColor barFill{0x24, 0x20, 0x18};

auto chatIcon(ChatIcon icon)
{
    // Captures the icon by value, because RoundButton stores the function and calls it at each
    // paint, long after this call has returned.
    return [icon](QPainter &p, const QRectF &box, const QColor &color) { paintChatIcon(p, icon, box, color); };
}

auto kitIcon(Icon icon)
{
    return [icon](QPainter &p, const QRectF &box, const QColor &color) { paintIcon(p, icon, box, color); };
}

// The picture cut out from its white background, or as it came when that gives nothing.
QCoro::Task<> sendEmoticon(QPointer<service::ChatService> chat, ChatRoom room, QByteArray bytes, QString ext)
{
    // Stays empty when the cutting throws, so one test below covers both a failure and a cut that
    // found nothing.
    std::optional<media::CutOut> cut;
    try {
        auto cutting = media::cutOutWhiteInBackground(bytes);
        cut = co_await std::move(cutting);
    } catch (const std::exception &error) {
        // A failed cut is only logged, and the original picture still goes out. Anything not
        // derived from std::exception passes on to the catch in upload().
        diagnostics::Diagnostics::instance().error(QStringLiteral("이모티콘 바탕 지우기"), diagnostics::textOf(error));
    }
    // The service may have been destroyed while the picture was being cut.
    if (!chat)
        co_return;
    // The limit is tested again because the cut picture is a new PNG and can be larger than the
    // bytes sendPicture() measured. If it is too large, the original goes instead.
    if (cut && cut->bytes.size() <= ChatInput::maxPictureBytes) {
        auto sending = chat->sendEmoticon(room, cut->bytes, QStringLiteral("png"), cut->width, cut->height);
        co_await std::move(sending);
        co_return;
    }
    // The original's own dimensions are needed here, since `cut` is empty or was turned down.
    const QSize size = media::imageSize(bytes);
    auto sending = chat->sendEmoticon(room, bytes, ext, size.width(), size.height());
    co_await std::move(sending);
}

// Why a dropped or pasted file cannot be sent, or nothing. Pictures the photo picker would offer
// go as photos (`photo` is set), everything else as a file under the file rules.
std::optional<QString> refusal(const QFileInfo &info, bool &photo)
{
    // Reset first, so every refusal leaves it false whatever the caller passed in.
    photo = false;
    // Tested before isFile(), which is false for a folder too and would give the less exact
    // message.
    if (info.isDir())
        return QStringLiteral("폴더는 보낼 수 없습니다");
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("파일을 열지 못했습니다");
    const QString ext = media::extOf(info.fileName());
    // Comes before the size test, so a large installer is refused for its type and not for its
    // size.
    if (const QString blocked = shared::blockedExtension(info.fileName()); !blocked.isEmpty())
        return QStringLiteral("설치·실행 파일(.%1)은 보낼 수 없습니다").arg(blocked);
    // A file of exactly maxFileBytes still passes.
    if (info.size() > ChatInput::maxFileBytes)
        return QStringLiteral("30MB 보다 큰 파일은 보낼 수 없습니다 (%1)").arg(media::sizeText(info.size()));
    if (info.size() == 0)
        return QStringLiteral("빈 파일은 보낼 수 없습니다");
    // The name and the content must both fit. A text file renamed to a.png matches the pattern,
    // but QImageReader finds no format in it, so it goes as an ordinary file.
    photo = media::photoPickerPatterns().contains(QStringLiteral("*.") + ext)
         && !QImageReader::imageFormat(info.filePath()).isEmpty();
    return std::nullopt;
}

QString failedSend(std::exception_ptr error)
{
    return QStringLiteral("전송 실패: ") + service::errorText(error);
}

// The bar behind the input row: rounded, raised.
class InputBarFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half the height makes the ends round while the bar is low, and 28 stops the corners
        // growing: a height of 40 gives 20, and from 56 up it stays 28.
        const qreal radius = qMin<qreal>(28, height() / 2.0);
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(shape, barFill);
    }
};

// The attachment sheet: "앨범" and "파일" side by side over the note.
class AttachChoice : public QPushButton {
public:
    AttachChoice(ChatIcon icon, const QString &label, QWidget *parent)
        : QPushButton(parent)
        , _icon(icon)
        , _label(label)
    {
        // The object name is also the sheet's result: attach() reads it back as the key and
        // compares it with the same label texts, so a label must be changed in both places.
        setObjectName(label);
        setAccessibleName(label);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(96, 96);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At the fixed width of 96 the circle spans x 20 to 76 and y 4 to 60, which leaves a gap
        // before the label at y 66. The icon gets the inner 28 units, 14 in from each side.
        const QRectF circle(width() / 2.0 - 28, 4, 56, 56);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme::raised.lighter(140) : theme::raised);
        p.drawEllipse(circle);
        paintChatIcon(p, _icon, circle.adjusted(14, 14, -14, -14), theme::gold);
        p.setPen(theme::text);
        p.setFont(unitFont(14));
        p.drawText(QRect(0, 66, width(), 24), Qt::AlignCenter, _label);
    }

private:
    ChatIcon _icon;
    QString _label;
};

} // namespace

// --- Round button -------------------------------------------------------------------------------

RoundButton::RoundButton(std::function<void(QPainter &, const QRectF &, const QColor &)> icon, const QString &tooltip,
                         QColor background, QColor foreground, int side, QWidget *parent)
    : QAbstractButton(parent)
    , _icon(std::move(icon))
    , _background(background)
    , _foreground(foreground)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // A click does not take the focus, so it stays in the message box and typing can go on; Tab
    // still reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

// The tooltip is also the accessible name, so both change with the icon when toggleEmoji() turns
// the button from emoji to keyboard and back.
void RoundButton::setIcon(std::function<void(QPainter &, const QRectF &, const QColor &)> icon, const QString &tooltip)
{
    _icon = std::move(icon);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    update();
}

void RoundButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? _background.lighter(125) : _background);
    p.drawEllipse(QRectF(rect()));
    if (hasFocus()) {
        p.setPen(QPen(theme::gold, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-wide pen is centred on the outline, so without the inset of 1 half of the ring
        // would fall outside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // The icon fills 60% of the button: a side of 44 gives 26.4, with a margin of 8.8 around it.
    const qreal side = width() * 0.6;
    _icon(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), _foreground);
}

bool RoundButton::hitButton(const QPoint &pos) const
{
    // Only the painted circle reacts. With a side of 44 the limit is 484, while a point in the
    // corner is about 22 off both ways, which makes 968 and misses.
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= width() * width() / 4.0;
}

// --- Upload line --------------------------------------------------------------------------------

UploadLine::UploadLine(QWidget *parent)
    : QWidget(parent)
    , _spin(new QTimer(this))
{
    setFixedHeight(28);
    _spin->setInterval(40);
    connect(_spin, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms is 30 ticks a turn, so one round takes about 1.2 seconds.
        _angle = (_angle + 12) % 360;
        update();
    });
    hide();
}

void UploadLine::set(const QString &label, std::optional<double> fraction)
{
    _label = label;
    _fraction = fraction;
    setAccessibleName(text());
    // The timer is needed only for the spinner. While the line is not visible it stays off, and
    // paintEvent() starts it once the line is drawn.
    if (isVisible() && !_fraction)
        _spin->start();
    else
        _spin->stop();
    update();
}

QString UploadLine::text() const
{
    // The percentage is rounded: 0.456 shows as 46%.
    return _fraction ? _label + QStringLiteral(" %1%").arg(qRound(*_fraction * 100)) : _label;
}

void UploadLine::paintEvent(QPaintEvent *)
{
    // Catches the case where set() ran before the line was visible and so did not start the
    // spinner.
    if (!_fraction && !_spin->isActive())
        _spin->start();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(16, (height() - 14) / 2.0, 14, 14);
    p.setPen(QPen(theme::raised, 2));
    p.drawEllipse(ring.adjusted(1, 1, -1, -1));
    p.setPen(QPen(theme::gold, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, from three o'clock and anticlockwise. The
    // progress arc therefore starts at 90 * 16, the top, and runs negative: a fraction of 0.25
    // gives -1440, a quarter turn to the right. The clamp keeps a fraction above 1 to one full
    // circle. Without a fraction a 100-degree arc turns with `_angle`.
    if (_fraction)
        p.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -qRound(360 * 16 * qBound(0.0, *_fraction, 1.0)));
    else
        p.drawArc(ring.adjusted(1, 1, -1, -1), -_angle * 16, 100 * 16);
    p.setFont(unitFont(13));
    p.setPen(theme::muted);
    // The text starts 8 after the ring and ends 16 before the edge: a width of 400 leaves 346 from
    // x 38. Longer labels, such as long file names, are cut with an ellipsis.
    const QRect box(16 + 14 + 8, 0, width() - 16 - 14 - 8 - 16, height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(unitFont(13)).elidedText(text(), Qt::ElideRight, box.width()));
}

// --- Input area ---------------------------------------------------------------------------------

ChatInput::ChatInput(service::ChatService *chat, ChatRoom room, QWidget *parent)
    : QWidget(parent)
    , _chat(chat)
    , _room(std::move(room))
{
    setAccessibleName(QStringLiteral("입력 영역"));
    keepClearOfToasts(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _uploadLine = new UploadLine(this);
    column->addWidget(_uploadLine);

    _counter = new QLabel(this);
    _counter->setTextFormat(Qt::PlainText);
    _counter->setAlignment(Qt::AlignRight);
    _counter->setContentsMargins(0, 0, 24, 0);
    setUnitFont(_counter, 11);
    QPalette counterPalette = _counter->palette();
    counterPalette.setColor(QPalette::WindowText, theme::muted);
    _counter->setPalette(counterPalette);
    _counter->hide();
    column->addWidget(_counter);

    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(8, 6, 8, 8);
    auto *bar = new InputBarFrame(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    // No parent is passed to the buttons; adding them to the bar's layout gives them one.
    _attach = new RoundButton(chatIcon(ChatIcon::plus), QStringLiteral("사진·파일"));
    _box = new MessageBox(bar);
    _emoji = new RoundButton(kitIcon(Icon::emoticon), QStringLiteral("이모티콘"));
    _send = new RoundButton(chatIcon(ChatIcon::send), QStringLiteral("보내기"), theme::gold, Qt::black, 44);
    // Bottom alignment keeps the buttons at the lower edge when the message box is taller than
    // they are.
    row->addWidget(_attach, 0, Qt::AlignBottom);
    row->addWidget(_box, 1, Qt::AlignBottom);
    row->addWidget(_emoji, 0, Qt::AlignBottom);
    row->addWidget(_send, 0, Qt::AlignBottom);
    outer->addWidget(bar);
    column->addLayout(outer);

    connect(_attach, &RoundButton::clicked, this, [this] { diagnostics::runDetached(attach()); });
    connect(_emoji, &RoundButton::clicked, this, &ChatInput::toggleEmoji);
    connect(_send, &RoundButton::clicked, this, [this] { diagnostics::runDetached(send()); });
    connect(_box, &MessageBox::sendRequested, this, [this] { diagnostics::runDetached(send()); });
    connect(_box, &MessageBox::pictureInserted, this, [this](const QByteArray &bytes, const QString &type) {
        diagnostics::runDetached(sendPicture(bytes, type));
    });
    connect(_box, &MessageBox::filesInserted, this, [this](const QStringList &paths) {
        diagnostics::runDetached(sendFiles(paths));
    });
    connect(_box, &QTextEdit::textChanged, this, &ChatInput::_updateCounter);

    // The draft is written once typing pauses, not on every key.
    _draftTimer = new QTimer(this);
    _draftTimer->setSingleShot(true);
    _draftTimer->setInterval(600);
    connect(_draftTimer, &QTimer::timeout, this, &ChatInput::saveDraft);
    if (_chat) {
        const QString draft = _chat->draft(_room.id());
        if (!draft.isEmpty()) {
            // The place of this call matters: the counter is already connected, so a long draft
            // shows its length, but the draft timer is not, so restoring does not schedule a write
            // of the same text.
            _box->setPlainText(draft);
            _box->moveCursor(QTextCursor::End);
        }
    }
    connect(_box, &QTextEdit::textChanged, _draftTimer, qOverload<>(&QTimer::start));
    // Going back to the text closes the emoji panel.
    connect(_box, &MessageBox::focused, this, [this] {
        if (panelOpen())
            toggleEmoji();
    });
}

ChatInput::~ChatInput()
{
    // Saves what was typed within the last 600 ms, before the timer fired. The message box still
    // exists here, since child widgets are deleted only after this body.
    saveDraft();
}

void ChatInput::saveDraft()
{
    // Drops a pending write, as this call stores the same text. send() relies on this too, because
    // clearing the box has just restarted the timer.
    _draftTimer->stop();
    if (_chat)
        _chat->setDraft(_room.id(), _box->text());
}

bool ChatInput::panelOpen() const
{
    // isHidden() tells only whether the panel itself was hidden, so the panel still counts as open
    // while the surrounding window is not shown.
    return _panel && !_panel->isHidden();
}

void ChatInput::_updateCounter()
{
    // QString counts UTF-16 units, so many emoji count as two.
    const int length = int(_box->text().size());
    _counter->setVisible(length >= MessageBox::counterFrom);
    _counter->setText(QStringLiteral("%1 / %2").arg(length).arg(MessageBox::maxLength));
}

void ChatInput::toggleEmoji()
{
    if (panelOpen()) {
        // Hide the panel before focusing the box: the handler of MessageBox::focused calls this
        // function again while panelOpen() is true.
        _panel->hide();
        _emoji->setIcon(kitIcon(Icon::emoticon), QStringLiteral("이모티콘"));
        _box->setFocus();
        return;
    }
    // Built on first use and then reused; only the tab is reset at each opening.
    if (!_panel) {
        _panel = new EmojiPanel(_box, [this](const QString &id) { diagnostics::runDetached(sendSticker(id)); }, this);
        layout()->addWidget(_panel);
    }
    // The box must lose the focus, so that a later click into it counts as gaining it and closes
    // the panel.
    _box->clearFocus();
    _panel->setTab(0);
    _panel->show();
    _emoji->setIcon(chatIcon(ChatIcon::keyboard), QStringLiteral("키보드"));
}

QCoro::Task<> ChatInput::send()
{
    // Text of blanks only ends here and stays in the box.
    const QString text = _box->text().trimmed();
    if (text.isEmpty() || !_chat)
        co_return;
    QPointer<ChatInput> self = this;
    // Cleared before the wait, so the next message can be typed meanwhile and a second press finds
    // nothing to send. Saving right away replaces the stored draft, so the sent text does not come
    // back as one.
    _box->clear();
    saveDraft();
    // The message shows in the list at once; one the service did not take stays there, marked,
    // with "다시 보내기" and "삭제".
    try {
        auto sending = _chat->send(_room, text);
        co_await std::move(sending);
    } catch (...) {
        if (self)
            toast(this, failedSend(std::current_exception()));
    }
    // Also emitted after a failure, so it marks the end of an attempt and not its success.
    if (self)
        emit sendFinished();
}

// The ID is taken by value so that the coroutine keeps its own copy; a reference could dangle
// after the first suspension.
QCoro::Task<> ChatInput::sendSticker(QString id)
{
    if (!_chat)
        co_return;
    QPointer<ChatInput> self = this;
    try {
        auto sending = _chat->sendSticker(_room, id);
        co_await std::move(sending);
    } catch (...) {
        if (self)
            toast(this, failedSend(std::current_exception()));
    }
    if (self)
        emit sendFinished();
}

QCoro::Task<> ChatInput::attach()
{
    auto *content = new QWidget;
    content->setAccessibleName(QStringLiteral("사진·파일 보내기"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 16);
    column->setSpacing(12);
    auto *choices = new QHBoxLayout;
    choices->addStretch(1);
    auto *album = new AttachChoice(ChatIcon::photoLibrary, QStringLiteral("앨범"), content);
    auto *file = new AttachChoice(ChatIcon::paperclip, QStringLiteral("파일"), content);
    choices->addWidget(album);
    choices->addSpacing(32);
    choices->addWidget(file);
    choices->addStretch(1);
    column->addLayout(choices);
    const int keepDays = _chat ? _chat->mediaKeepDays() : shared::kMediaKeepDays;
    auto *note = new QLabel(QStringLiteral("사진은 줄여서 보내고, 원본이 필요하면 파일로 보내세요 (30MB까지). "
                                           "둘 다 %1일 동안 볼 수 있습니다.")
                                .arg(keepDays),
                            content);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    setUnitFont(note, 13);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, theme::muted);
    note->setPalette(palette);
    column->addWidget(note);
    column->addStretch(1);
    for (auto *choice : {album, file}) {
        // `key` is copied into the handler, and finish() hands it to the waiting code below as the
        // sheet's result.
        connect(choice, &QPushButton::clicked, content, [content, key = choice->objectName()] {
            if (Overlay *overlay = Overlay::of(content))
                overlay->finish(key);
        });
    }
    QPointer<ChatInput> self = this;
    auto sheet = showSheet(this, content, BottomSheet::fitContent);
    // A result that is neither label, such as the empty string, matches no branch below and sends
    // nothing.
    const QString chosen = (co_await std::move(sheet)).toString();
    if (!self)
        co_return;
    if (chosen == QStringLiteral("앨범")) {
        std::optional<Photo> photo;
        try {
            auto picking = pickPhoto(this);
            photo = co_await std::move(picking);
        } catch (...) {
            if (self)
                toast(this, QStringLiteral("사진을 열지 못했습니다"));
            co_return;
        }
        if (!self || !photo)
            co_return;
        auto sending = _uploadPhoto(*photo);
        co_await std::move(sending);
    } else if (chosen == QStringLiteral("파일")) {
        // The dialog runs its own event loop, so this widget can be destroyed while it is open.
        // That is why `self` is tested again although nothing was awaited.
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("보낼 파일"),
                                                          media::existingFolder(QStandardPaths::DocumentsLocation));
        if (!self || path.isEmpty())
            co_return;
        auto sending = sendFileAt(path);
        co_await std::move(sending);
    }
}

QCoro::Task<> ChatInput::sendPhotoAt(QString path)
{
    if (!_chat)
        co_return;
    QPointer<ChatInput> self = this;
    std::optional<Photo> photo;
    try {
        auto picking = media::pickPhoto(path);
        photo = co_await std::move(picking);
    } catch (...) {
        if (self)
            toast(this, QStringLiteral("사진을 열지 못했습니다"));
        co_return;
    }
    if (!self || !photo)
        co_return;
    auto sending = _uploadPhoto(*photo);
    co_await std::move(sending);
}

QCoro::Task<> ChatInput::_uploadPhoto(Photo photo)
{
    if (!_chat)
        co_return;
    ChatRoom room = _room;
    QPointer<service::ChatService> chat = _chat;
    // The action captures copies and not `this`, so the send itself does not depend on the widget.
    // The progress callback is left unused, so the line keeps its spinner for photos.
    UploadAction action = [chat, room, photo](std::function<void(double)>) {
        return chat->sendImage(room, photo.full, photo.thumbnail, photo.width, photo.height);
    };
    auto uploading = upload(QStringLiteral("사진 보내는 중…"), std::move(action));
    co_await std::move(uploading);
}

QCoro::Task<> ChatInput::sendFileAt(QString path)
{
    if (!_chat)
        co_return;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A vanished file counts as 0 here, passes the size test and is then reported by the failed
    // open below.
    const qint64 size = info.exists() ? info.size() : 0;
    // attach() comes here without going through refusal(), so type and size have to be tested in
    // this function too.
    if (const QString blocked = shared::blockedExtension(name); !blocked.isEmpty()) {
        toast(this, QStringLiteral("설치·실행 파일(.%1)은 보낼 수 없습니다").arg(blocked));
        co_return;
    }
    if (size > maxFileBytes) {
        toast(this, QStringLiteral("30MB 보다 큰 파일은 보낼 수 없습니다 (%1)").arg(media::sizeText(size)));
        co_return;
    }
    // The file may have gone since it was picked.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        toast(this, QStringLiteral("파일을 열지 못했습니다"));
        co_return;
    }
    ChatRoom room = _room;
    QPointer<service::ChatService> chat = _chat;
    // The file stays open until the upload ends: the action holds it.
    UploadAction action = [chat, room, file, name](std::function<void(double)> progress) {
        return chat->sendFile(room, file.get(), name, std::move(progress), file->size());
    };
    auto uploading = upload(QStringLiteral("파일 보내는 중… ") + name, std::move(action));
    co_await std::move(uploading);
}

QCoro::Task<> ChatInput::sendFiles(QStringList paths)
{
    if (!_chat || paths.isEmpty())
        co_return;
    QPointer<ChatInput> self = this;
    QStringList refused;
    QList<std::pair<QString, bool>> sending;
    // All paths are sorted before the first send, so the refusals appear together in one toast at
    // the start.
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        bool photo = false;
        // A single file gets the bare reason; among several, each reason is preceded by its file
        // name.
        if (const std::optional<QString> why = refusal(info, photo))
            refused.append(paths.size() == 1 ? *why : info.fileName() + QStringLiteral(": ") + *why);
        else
            sending.append({path, photo});
    }
    if (!refused.isEmpty())
        toast(this, refused.join(QLatin1Char('\n')));
    // Each file is awaited before the next starts, so they go one at a time in the given order. A
    // failed upload does not stop the rest, since upload() catches the error itself.
    for (const auto &[path, photo] : std::as_const(sending)) {
        auto next = photo ? sendPhotoAt(path) : sendFileAt(path);
        co_await std::move(next);
        if (!self)
            co_return;
    }
}

QCoro::Task<> ChatInput::sendPicture(QByteArray bytes, QString mimeType)
{
    if (!_chat)
        co_return;
    if (bytes.isEmpty()) {
        toast(this, QStringLiteral("키보드에서 그림을 받지 못했습니다"));
        co_return;
    }
    if (bytes.size() > maxPictureBytes) {
        toast(this, QStringLiteral("5MB 보다 큰 그림은 보낼 수 없습니다 (%1)").arg(media::sizeText(bytes.size())));
        co_return;
    }
    // Other types, image/jpeg among them, go as jpg. The extension matters only when the original
    // is sent, because a cut-out picture goes as png.
    const QString ext = mimeType == QLatin1String("image/png")    ? QStringLiteral("png")
                      : mimeType == QLatin1String("image/gif")  ? QStringLiteral("gif")
                      : mimeType == QLatin1String("image/webp") ? QStringLiteral("webp")
                                                                : QStringLiteral("jpg");
    ChatRoom room = _room;
    QPointer<service::ChatService> chat = _chat;
    UploadAction action = [chat, room, bytes, ext](std::function<void(double)>) {
        return sendEmoticon(chat, room, bytes, ext);
    };
    auto uploading = upload(QStringLiteral("이모티콘 보내는 중…"), std::move(action));
    co_await std::move(uploading);
}

// Label and action are taken by value, so this coroutine keeps them, with all the action captured,
// until the upload ends.
QCoro::Task<> ChatInput::upload(QString label, UploadAction action)
{
    QPointer<ChatInput> self = this;
    // Uploads can overlap, as the signals start them detached. With two running, the first to end
    // brings the count to 1 and keeps the line; the second hides it.
    ++_uploads;
    _uploadLine->show();
    _uploadLine->set(label, std::nullopt);
    // Holds a QPointer because the service may report progress after the widget has gone.
    auto progress = [self, label](double fraction) {
        if (self)
            self->_uploadLine->set(label, fraction);
    };
    try {
        auto running = action(progress);
        co_await std::move(running);
    } catch (...) {
        if (self)
            toast(this, failedSend(std::current_exception()));
    }
    if (!self)
        co_return;
    // The fraction on show may belong to the upload that just ended, so the line returns to the
    // spinner until a remaining one reports.
    if (--_uploads == 0)
        _uploadLine->hide();
    else
        _uploadLine->set(_uploadLine->label(), std::nullopt);
    emit sendFinished();
}

} // namespace quillo::ui
