#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedWidget;
class QTextEdit;

namespace quillo::ui {

// One category of the emoji list: its name and its emoji, each with its skin-tone forms.
struct EmojiGroup {
    QString name;
    QString icon; // the emoji shown on its tab
    QList<QStringList> emoji; // [base, tone 1 … tone 5]
};

// Fully-qualified emoji from Unicode's emoji-test.txt, grouped as there, without the component group.
QList<EmojiGroup> parseEmojiList(const QByteArray &text);
// The system's list (Debian's unicode-data), read once.
const QList<EmojiGroup> &emojiGroups();

// A grid of emoji drawn with the colour emoji font, 8 columns of 28 units. A tap types the emoji;
// a secondary click or long press on one with skin tones offers them.
class EmojiGrid : public QWidget {
    Q_OBJECT

public:
    explicit EmojiGrid(QWidget *parent = nullptr);
    void setEmoji(QList<QStringList> emoji);
    const QList<QStringList> &emoji() const { return _emoji; }
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QRect cellRect(int index) const;

signals:
    void chosen(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int _at(const QPoint &point) const;
    int _cell() const;

    QList<QStringList> _emoji;
};

// The emoji picker: the category bar (recently used, the categories, backspace) over the grid.
class EmojiPicker : public QWidget {
    Q_OBJECT

public:
    explicit EmojiPicker(QTextEdit *box, QWidget *parent = nullptr);
    void selectCategory(int index); // 0 recently used, 1.. the groups
    int category() const { return _category; }
    EmojiGrid *grid() const { return _grid; }
    static QStringList &recent();

private:
    void _type(const QString &emoji);

    QTextEdit *_box;
    QList<QWidget *> _tabs;
    QScrollArea *_scroll;
    EmojiGrid *_grid;
    QWidget *_empty;
    int _category = 1;
};

// The panel under the input bar: the three sticker sets and the emoji, with tabs at the bottom.
class EmojiPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelHeight = 300;

    EmojiPanel(QTextEdit *box, std::function<void(const QString &)> stickerAction, QWidget *parent = nullptr);
    int tab() const { return _tab; }
    void setTab(int tab);
    EmojiPicker *picker() const { return _picker; }
    // The sticker buttons of a set's grid.
    QList<QWidget *> stickers(int set) const;

private:
    QWidget *_tabButton(int index);
    QWidget *_stickerGrid(int set);

    std::function<void(const QString &)> _stickerAction;
    QStackedWidget *_pages;
    QList<QWidget *> _tabButtons;
    QList<QList<QWidget *>> _stickers;
    EmojiPicker *_picker;
    int _tab = 0;
};

} // namespace quillo::ui
