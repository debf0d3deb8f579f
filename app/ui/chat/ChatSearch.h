#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quillo::ui {

class MessageModel;
class MessageView;
class OlderMessages;

// The messages of the list whose words hold `query` (case-insensitive): text bodies and file
// names, not deleted ones; their ids, newest first.
QStringList findMessages(const MessageModel &model, const QString &query);

// The search bar over the message list (Ctrl+F): a search box, "n/m" and the steps between the
// hits. The hits are the list's, then those of the room's stored messages not loaded yet; the
// first is the newest. "다음" (Enter) goes to the next older one, "이전" (Shift+Enter) back. The
// hit is scrolled into view and outlined, a stored one once the older messages down to it are
// loaded; the hits follow the list as messages come and go.
class ChatSearchBar : public QWidget {
    Q_OBJECT

public:
    // Stored messages are found and loaded through `older`; without it only the list is searched.
    ChatSearchBar(MessageView *view, OlderMessages *older, QWidget *parent = nullptr);

    QLineEdit *field() const { return _field; }
    QLabel *countLabel() const { return _count; }
    QToolButton *nextButton() const { return _next; }
    QToolButton *previousButton() const { return _previous; }

    // Shows the bar with the search box focused and its text selected.
    void open();
    // Opens the bar searching for `words` at the hit with this id (else at the newest).
    void openAt(const QString &words, const QString &messageId);
    // Hides the bar and drops the outline.
    void close();
    bool isOpen() const { return !isHidden(); }

    int hitCount() const { return int(_hits.size()); }
    // 1 for the newest hit …, 0 without one.
    int position() const { return _at + 1; }
    QString currentId() const { return _at >= 0 ? _hits.at(_at) : QString(); }
    void next();
    void previous();

signals:
    // The bar closed; the focus it held is gone.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _searchStore();
    void _find(bool keepPlace);
    void _step(int by);
    void _show();
    QCoro::Task<> _reach();

    MessageView *_view;
    QPointer<OlderMessages> _older;
    QLineEdit *_field;
    QLabel *_count;
    QToolButton *_previous;
    QToolButton *_next;
    QStringList _stored; // the store's hits for the words in the box
    QStringList _hits;
    int _at = -1;
    bool _reaching = false;
};

} // namespace quillo::ui
