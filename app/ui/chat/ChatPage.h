#pragma once

#include "service/chat/ChatRoom.h"
#include "service/chat/ChatService.h"
#include "ui/kit/Navigator.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

class QMenu;
class QToolButton;

namespace quillo::ui {

class CharacterAvatar;
class ChatInput;
class ChatMedia;
class ChatSearchBar;
class MessageDelegate;
class MessageModel;
class MessageView;
class NewMessagesButton;

// One room: its messages with date lines, bubbles and unread counts, the room menu, and the input
// area below. It shows the service's room object as it changes and keeps nothing of its own
// beyond what is on screen.
// Ctrl+F searches its loaded and stored messages, Esc closes its panels, and files dropped on it
// are sent.
class ChatPage : public Page {
    Q_OBJECT

public:
    ChatPage(service::ChatService *chat, service::ChatRoom room, QWidget *parent = nullptr);
    ~ChatPage() override;

    service::ChatService *chat() const { return _chat; }
    const service::ChatRoom &room() const { return _room; }
    MessageModel *model() const { return _model; }
    MessageView *list() const { return _list; }
    ChatInput *input() const { return _input; }
    ChatMedia *media() const { return _media; }
    ChatSearchBar *searchBar() const { return _search; }
    NewMessagesButton *newMessagesButton() const { return _newBelow; }
    QMenu *roomMenu() const { return _roomMenu; }
    bool leaving() const { return _leaving; }
    // Media id → the share of its download so far.
    const QHash<QString, double> &downloads() const { return _downloads; }

    // The room menu's actions.
    QCoro::Task<> showMembers();
    QCoro::Task<> invite();
    QCoro::Task<> rename();
    QCoro::Task<> leave();

    // The message menu and what it offers.
    QCoro::Task<> messageMenu(QString messageId);
    QCoro::Task<> copyMessage(QString messageId);
    QCoro::Task<> deleteForEveryone(QString messageId);
    QCoro::Task<> hideMessage(QString messageId);
    QCoro::Task<> openFile(QString messageId, bool share = false);
    // A message the service did not take: "다시 보내기" and "삭제".
    QCoro::Task<> failedMenu(QString messageId);
    QCoro::Task<> resendMessage(QString messageId);
    void discardMessage(const QString &messageId);
    void openPhoto(const QString &messageId);
    // A long text whole, on a page of its own.
    void openText(const QString &messageId);

    // Ctrl+F: the search bar over the loaded and stored messages.
    void openSearch();
    // Opens at the hit with this id of a search for `words`: the search bar shows it, loading
    // older messages down to it. Called before the screen shows, it takes the place of the
    // first unread message.
    void showFound(const QString &words, const QString &messageId);
    // Esc: closes what was opened last on this screen (the search bar, the emoji panel); false
    // when nothing was open.
    bool closeTopmost();

signals:
    // The screen rebuilt after a change of its room (tests wait for it).
    void refreshed();

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void _buildTitle();
    void _refreshTitle();
    // Messages of the room changed from this index of room.messages() on.
    void _changedFrom(int index);
    void _scheduleRefresh();
    void _refresh();
    void _closedFromOutside();
    void _markReadIfSeen();
    void _onTap(int row);
    bool _onKey(QKeyEvent *event);
    using Action = std::function<QCoro::Task<>()>;
    QCoro::Task<> _run(Action action, QString success = {});
    const service::ChatMessage *_message(const QString &id) const;
    QSet<QString> &_hidden();

    QPointer<service::ChatService> _chat;
    service::ChatRoom _room;
    ChatMedia *_media;
    MessageModel *_model;
    MessageDelegate *_delegate;
    MessageView *_list;
    ChatSearchBar *_search;
    NewMessagesButton *_newBelow;
    ChatInput *_input = nullptr;
    CharacterAvatar *_avatar = nullptr;
    QToolButton *_menuButton = nullptr;
    QMenu *_roomMenu = nullptr;
    std::optional<QSet<QString>> _hiddenIds;
    QHash<QString, double> _downloads;
    bool _leaving = false;
    bool _refreshQueued = false;
    // What the next refresh brings in line.
    std::optional<int> _firstChanged;
    service::RoomChanges _changes;
    bool _closed = false;
    bool _shownOnce = false;
    std::optional<std::pair<QString, QString>> _found; // words, message id: shown on opening
};

} // namespace quillo::ui
