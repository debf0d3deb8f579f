#pragma once

#include "ui/chat/EmojiData.h"

#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QTextEdit;

namespace quillo::ui {

// A grid of emoji drawn with the colour emoji font, at least 8 columns of 28 units. A tap, Enter or a screen
// reader's selection types the emoji; a secondary click or the Menu key (Shift+F10) on one with
// skin tones offers them.
class EmojiGrid : public QListView {
    Q_OBJECT

public:
    explicit EmojiGrid(QWidget *parent = nullptr);
    void setEmoji(QList<QStringList> emoji);
    const QList<QStringList> &emoji() const;

signals:
    void chosen(const QString &emoji);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void _offerTones(const QModelIndex &index, const QPoint &at);

    QAbstractItemModel *_model;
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
