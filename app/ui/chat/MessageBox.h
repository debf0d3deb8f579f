#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextEdit>

class QMimeData;

namespace quillo::ui {

// The message box: plain text of at most 10,000 characters, growing from one to five lines.
// Enter sends and Shift+Enter breaks the line; Enter during an input-method composition (Korean
// in progress) sends once the composition has been committed, never half a syllable. Pictures
// and files pasted or dropped into it are handed on instead of being inserted.
class MessageBox : public QTextEdit {
    Q_OBJECT

public:
    static constexpr int maxLength = 10000;
    static constexpr int counterFrom = 9501;

    explicit MessageBox(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    bool composing() const { return _composing; }
    // Enter was pressed during a composition and the send waits for its commit.
    bool sendPending() const { return _sendAfterCommit; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void sendRequested();
    // A picture from the clipboard or the keyboard, with its MIME type ("" when none came).
    void pictureInserted(const QByteArray &bytes, const QString &mimeType);
    // Files copied in the file manager, their local paths in order.
    void filesInserted(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

signals:
    void focused();

private:
    void _limit();
    void _fitHeight();

    bool _composing = false;
    bool _sendAfterCommit = false;
    bool _limiting = false;
};

// The picture types the box takes, in order of preference.
const QStringList &pictureTypes();

// The local files (and folders) that copied or dragged data names, in order; none when it names
// none or anything that is no local file.
QStringList localFilesOf(const QMimeData *data);

} // namespace quillo::ui
