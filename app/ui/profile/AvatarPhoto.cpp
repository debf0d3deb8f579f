/*
 * Leads from a picture file to an uploaded avatar code in one coroutine: choose, read in the
 * background, shrink, crop, upload. Each stage waits for the one before it; a cancelled stage ends
 * the chain with no value, and an exception ends it in a toast. The calling widget is held in a
 * QPointer, because it can be destroyed during a wait. A replaceable chooser can answer in place
 * of the file dialog, and a chip button offers the photo choice.
 */
#include "AvatarPhoto.h"

#include "diagnostics/Failures.h"
#include "media/Background.h"
#include "media/Photo.h"
#include "service/ErrorText.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/profile/AvatarCropPage.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <stdexcept>

namespace quillo::ui {

namespace {

// The static lives inside the function, so it is built on first use and shared by the setter and
// choosePicture(). It starts empty, which selects the real file dialog.
AvatarFileChooser &chooser()
{
    static AvatarFileChooser hook;
    return hook;
}

// One file dialog on the desktop: a phone's photo library and its file browser are the same thing
// here.
QString choosePicture(QWidget *parent)
{
    if (chooser())
        return chooser()(parent);
    const QString filter = QStringLiteral("사진 (%1)").arg(media::photoPickerPatterns().join(QLatin1Char(' ')));
    return QFileDialog::getOpenFileName(parent, QStringLiteral("사진 고르기"), media::photoPickerFolder(), filter);
}

// A dialog that neither a tap outside nor Escape closes: it ends with its work.
class BlockingDialog : public Dialog {
public:
    using Dialog::Dialog;

protected:
    void mousePressEvent(QMouseEvent *) override {}
    void keyPressEvent(QKeyEvent *event) override
    {
        // Escape is neither passed on nor ignored, so the event stays accepted and does not travel
        // up to the parent widget.
        if (event->key() != Qt::Key_Escape)
            Dialog::keyPressEvent(event);
    }
};

} // namespace

void setAvatarFileChooser(AvatarFileChooser hook)
{
    chooser() = std::move(hook);
}

// `action` is taken by value and so lives in the coroutine's frame: what it captured stays valid
// until the upload has ended.
QCoro::Task<QString> _uploading(QWidget *context, std::function<QCoro::Task<QString>()> action)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(16);
    row->addWidget(new Spinner(22, 2.5, content));
    auto *text = new QLabel(QStringLiteral("사진을 올리는 중…"), content);
    text->setTextFormat(Qt::PlainText);
    setUnitFont(text, 15);
    row->addWidget(text, 1);
    QPointer<Overlay> dialog = new BlockingDialog(context, content);
    dialog->setObjectName(QStringLiteral("uploading"));
    // Outcome and failure are parked in locals so that both ways out pass the same closing step
    // below.
    std::exception_ptr failure;
    QString result;
    try {
        auto running = action();
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog is finished before the rethrow, so a caller's error toast does not come while the
    // upload still seems to run. The check covers a dialog destroyed with its window during the
    // wait.
    if (dialog)
        dialog->finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<std::optional<QString>> pickAvatarPhoto(QWidget *context, AvatarUpload upload)
{
    QPointer<QWidget> view(context);
    try {
        const QString path = choosePicture(view);
        // The file dialog runs its own event loop, so the view can vanish even before the first
        // await.
        if (path.isEmpty() || !view)
            co_return std::nullopt;
        auto reading = media::inBackground([path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw diagnostics::StateError(QStringLiteral("그림 파일을 읽지 못했습니다"));
            return file.readAll();
        });
        QByteArray bytes = co_await std::move(reading);
        if (bytes.isEmpty())
            co_return std::nullopt;
        auto shrinking = media::shrinkPhoto(bytes, media::avatarLongest, media::avatarQuality);
        bytes = co_await std::move(shrinking);
        // Measured after shrinking, so that the size matches the bytes given to the crop page and
        // not the original file.
        const QSize size = media::imageSize(bytes);
        if (!view)
            co_return std::nullopt;
        const QVariant cropped = co_await openPage(view, new AvatarCropPage(bytes, size.width(), size.height()));
        // An invalid variant means the crop page closed without a picture.
        if (!cropped.isValid() || !view)
            co_return std::nullopt;
        const QByteArray jpeg = cropped.toByteArray();
        auto storing = _uploading(view, [upload, jpeg] { return upload(jpeg); });
        QString code = co_await std::move(storing);
        co_return code;
    } catch (...) {
        // Without a view there is nowhere to show the toast, and the failure ends silently as no
        // value.
        if (view)
            toast(view, QStringLiteral("사진을 쓰지 못했습니다: ") + service::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QPushButton *photoChip(std::function<void()> action, bool selected, QWidget *parent)
{
    auto *chip = new QPushButton(QStringLiteral("사진파일"), parent);
    chip->setObjectName(QStringLiteral("photoChip"));
    chip->setAccessibleName(QStringLiteral("사진파일"));
    chip->setCheckable(true);
    chip->setChecked(selected);
    // Icon colour and button kind are taken from `selected` once; a later change of selection
    // needs a new chip to look right.
    chip->setIcon(iconOf(Icon::addPhoto, selected ? theme::onGold : theme::gold, 18));
    chip->setIconSize(QSize(18, 18));
    setButtonKind(chip, selected ? ButtonKind::filled : ButtonKind::outlined);
    chip->setCursor(Qt::PointingHandCursor);
    QObject::connect(chip, &QPushButton::clicked, chip, [chip, selected, action = std::move(action)] {
        // A checkable button has already flipped itself when clicked arrives, so an unselected
        // chip would show as checked without this reset.
        chip->setChecked(selected); // the owner decides what is selected
        if (action)
            action();
    });
    return chip;
}

} // namespace quillo::ui
