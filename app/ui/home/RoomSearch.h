#pragma once

#include "service/chat/ChatService.h"
#include "ui/kit/RowsModel.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QLineEdit;

namespace quillo::ui {

class PaintedList;

// A row of the search results: a room's name above its hits, or one hit.
struct RoomSearchRow {
    bool heading = false;
    QString roomId;
    QString title;     // the room's name
    QString messageId; // the rest for a hit
    QString sender;
    QDateTime time;
    QString line; // the text on one line
    bool group = false;
    QString avatar;
};

// The hits grouped by room: the rooms in the order of their newest hit, each room's name, then its
// hits newest first. `found` is newest first; `myId` writes the user's own messages as "나".
QList<RoomSearchRow> groupByRoom(const QList<service::FoundMessage> &found, const QString &myId);

// The rows of the search's list.
class RoomSearchModel : public RowsModel<RoomSearchRow> {
    Q_OBJECT

public:
    using RowsModel::RowsModel;

protected:
    QVariant rowData(const RoomSearchRow &row, int role) const override;
};

// The content of the Ctrl+Shift+F dialog: the messages of every room shown, searched as the user
// types (a moment after the last key), at most `limit` of the newest, grouped by room. ↑/↓ move
// between the hits, Enter (or a tap) closes the dialog with the chosen hit as
// {room id, message id, words}, Enter while a search runs once it is done; Esc closes it with
// nothing, as every dialog does.
class RoomSearch : public QWidget {
    Q_OBJECT

public:
    static constexpr int limit = 100;
    static constexpr int typingPauseMs = 250;

    explicit RoomSearch(service::ChatService *chat, QWidget *parent = nullptr);

    QLineEdit *field() const { return _field; }
    PaintedList *list() const { return _list; }
    RoomSearchModel *model() const { return _model; }
    // What stands under the box instead of hits: none found, or only the newest shown; "" without.
    QLabel *note() const { return _note; }
    int current() const { return _current; }
    // The words the rows were found for.
    const QString &words() const { return _words; }

signals:
    // The rows now show the hits for words().
    void searched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _search();
    void _show(const QList<service::FoundMessage> &found);
    void _move(int by);
    void _choose(int row);

    QPointer<service::ChatService> _chat;
    QLineEdit *_field;
    QLabel *_note;
    PaintedList *_list;
    RoomSearchModel *_model;
    QTimer _typing;
    QString _words;
    int _current = -1;
    int _asked = 0;      // searches begun: an answer to an earlier one is dropped
    bool _searching = false;
    bool _chooseWhenFound = false;
};

} // namespace quillo::ui
