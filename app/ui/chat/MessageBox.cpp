#include "MessageBox.h"

#include "ui/kit/Theme.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

namespace quillo::ui {

const QStringList &pictureTypes()
{
    static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/gif"),
                                   QStringLiteral("image/webp"), QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/jpg")};
    return types;
}

MessageBox::MessageBox(QWidget *parent)
    : QTextEdit(parent)
{
    setAccessibleName(QStringLiteral("메시지"));
    setPlaceholderText(QStringLiteral("메시지 (Enter 보내기 · Shift+Enter 줄바꿈)"));
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    // The box sits inside the input bar's own pill: none of the text fields' frame and padding.
    setStyleSheet(QStringLiteral("QTextEdit { border: none; padding: 0; background: transparent; }"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setUnitFont(this, 16);
    document()->setDocumentMargin(4);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme::text);
    palette.setColor(QPalette::PlaceholderText, theme::muted);
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QTextEdit::textChanged, this, [this] {
        _limit();
        _fitHeight();
    });
    _fitHeight();
}

QSize MessageBox::sizeHint() const
{
    return QSize(200, height());
}

QSize MessageBox::minimumSizeHint() const
{
    return QSize(60, height());
}

void MessageBox::_fitHeight()
{
    const int line = fontMetrics().lineSpacing();
    const QMargins frame = contentsMargins();
    const int margins = int(2 * document()->documentMargin()) + frame.top() + frame.bottom();
    document()->setTextWidth(viewport()->width());
    int content = int(document()->size().height()) + frame.top() + frame.bottom();
    // An empty box is as tall as its hint wraps to, so a narrow window shows all of the hint.
    if (document()->isEmpty()) {
        const int hintWidth = std::max(1, viewport()->width() - int(2 * document()->documentMargin()));
        const QRect hint = fontMetrics().boundingRect(QRect(0, 0, hintWidth, 5 * line), Qt::TextWordWrap,
                                                      placeholderText());
        content = std::max(content, hint.height() + margins);
    }
    const int height = qBound(line + margins, content, 5 * line + margins);
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void MessageBox::_limit()
{
    if (_limiting)
        return;
    const QString text = toPlainText();
    const int excess = int(text.size()) - maxLength;
    if (excess <= 0)
        return;
    // Drop what went over the limit at the cursor, where it was typed or pasted.
    _limiting = true;
    QTextCursor cursor = textCursor();
    int end = cursor.position();
    int start = qMax(0, end - excess);
    // Never cut a surrogate pair in half.
    if (start > 0 && text.at(start).isLowSurrogate())
        --start;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (toPlainText().size() > maxLength) {
        QTextCursor tail(document());
        tail.setPosition(maxLength);
        tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        tail.removeSelectedText();
    }
    _limiting = false;
}

void MessageBox::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || event->isAutoRepeat()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    event->accept();
    if (!_composing) {
        emit sendRequested();
        return;
    }
    // The syllable being composed is not in the text yet: ask the input method to commit it and
    // send once it has arrived.
    _sendAfterCommit = true;
    if (QInputMethod *method = QGuiApplication::inputMethod())
        method->commit();
}

void MessageBox::inputMethodEvent(QInputMethodEvent *event)
{
    QTextEdit::inputMethodEvent(event);
    _composing = !event->preeditString().isEmpty();
    if (_sendAfterCommit && !_composing) {
        _sendAfterCommit = false;
        // After this event has been applied in full.
        QTimer::singleShot(0, this, [this] { emit sendRequested(); });
    }
}

QStringList localFilesOf(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return paths;
}

bool MessageBox::canInsertFromMimeData(const QMimeData *source) const
{
    if (!localFilesOf(source).isEmpty())
        return true;
    if (source->hasImage())
        return true;
    for (const QString &type : pictureTypes()) {
        if (source->hasFormat(type))
            return true;
    }
    return QTextEdit::canInsertFromMimeData(source);
}

void MessageBox::insertFromMimeData(const QMimeData *source)
{
    // Copied files come first: a file manager may add a picture's bytes or its name as text.
    if (const QStringList files = localFilesOf(source); !files.isEmpty()) {
        emit filesInserted(files);
        return;
    }
    for (const QString &type : pictureTypes()) {
        if (source->hasFormat(type)) {
            emit pictureInserted(source->data(type), type);
            return;
        }
    }
    if (source->hasImage()) {
        // The clipboard holds only a decoded picture: hand it on as PNG.
        const QImage image = qvariant_cast<QImage>(source->imageData());
        QByteArray png;
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        emit pictureInserted(png, QStringLiteral("image/png"));
        return;
    }
    if (source->hasText())
        insertPlainText(source->text());
}

void MessageBox::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    _fitHeight();
}

void MessageBox::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    emit focused();
}

} // namespace quillo::ui
