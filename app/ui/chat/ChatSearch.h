#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quillo::ui {

class MessageModel;
class MessageView;

// The messages of the list whose words hold `query` (case-insensitive): text bodies and file
// names, not deleted ones; their ids, newest first.
QStringList findMessages(const MessageModel &model, const QString &query);

// The search bar over the message list (Ctrl+F): a search box, "n/m" and the steps between the
// hits. The first hit is the newest; "다음" (Enter) goes to the next older one, "이전"
// (Shift+Enter) back. The hit is scrolled into view and outlined; the hits follow the list as
// messages come and go.
class ChatSearchBar : public QWidget {
    Q_OBJECT

public:
    explicit ChatSearchBar(MessageView *view, QWidget *parent = nullptr);

    QLineEdit *field() const { return _field; }
    QLabel *countLabel() const { return _count; }
    QToolButton *nextButton() const { return _next; }
    QToolButton *previousButton() const { return _previous; }

    // Shows the bar with the search box focused and its text selected.
    void open();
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
    void _find(bool keepPlace);
    void _step(int by);
    void _show();

    MessageView *_view;
    QLineEdit *_field;
    QLabel *_count;
    QToolButton *_previous;
    QToolButton *_next;
    QStringList _hits;
    int _at = -1;
};

} // namespace quillo::ui
