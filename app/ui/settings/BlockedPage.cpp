/*
 * Lists the blocked users and lets each be unblocked from their row. `refresh` rebuilds the whole
 * body from the service's list, both on `friendUpdates` and after an unblocking ends. As rows do
 * not survive a rebuild, `_underWay` remembers the user IDs whose requests are still running.
 */
#include "BlockedPage.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/ErrorText.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::ui {

BlockedPage::BlockedPage(service::ChatService &chat, QWidget *parent)
    : Page(QStringLiteral("차단한 사용자"), parent)
    , _chat(chat)
{
    // With the page as receiver, Qt drops the connection when the page is destroyed.
    connect(&_chat, &service::ChatService::friendUpdates, this, &BlockedPage::refresh);
    refresh();
}

// Finds the button by the object name that `refresh` gives it, so the two spellings of the
// "unblock_" prefix must match. Gives null when the user has no row.
QPushButton *BlockedPage::unblockButton(const QString &userId) const
{
    return findChild<QPushButton *>(QStringLiteral("unblock_") + userId);
}

void BlockedPage::refresh()
{
    const QList<service::Person> &blocked = _chat.blocked();
    if (blocked.isEmpty()) {
        auto *empty = new QWidget;
        auto *column = new QVBoxLayout(empty);
        auto *text = settingsText(QStringLiteral("차단한 사용자가 없습니다"), 15, true, empty);
        text->setObjectName(QStringLiteral("empty"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignCenter);
        setBody(empty);
        return;
    }
    auto *form = new FormScroll(QMargins(20, 12, 20, 32));
    auto *column = form->column();
    column->setSpacing(4);
    column->addWidget(settingsText(QStringLiteral("차단한 사람은 나에게 친구 요청이나 1:1 메시지를 보낼 수 없습니다. 차단을 풀어도 "
                                                  "친구로 되돌아가지는 않습니다."),
                                   13, true));
    column->addSpacing(8);
    for (const service::Person &person : blocked) {
        auto *row = new QWidget;
        row->setAccessibleName(person.name + QStringLiteral(", ") + idText(person.username));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(12);
        layout->addWidget(new CharacterAvatar(person.avatar, 44, false, std::nullopt, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = settingsText(person.name, 15, false, row);
        setUnitFont(name, 15, QFont::DemiBold);
        texts->addWidget(name);
        texts->addWidget(settingsText(idText(person.username), 13, true, row));
        layout->addLayout(texts, 1);
        auto *unblock = new QPushButton(QStringLiteral("차단 해제"), row);
        unblock->setObjectName(QStringLiteral("unblock_") + person.id);
        unblock->setAccessibleName(person.name + QStringLiteral(" 차단 해제"));
        setButtonKind(unblock, ButtonKind::outlined);
        // A rebuild can happen while requests run. If A and B are both being unblocked and A
        // finishes first, B's new button must come up disabled, or a second request could be
        // started.
        unblock->setEnabled(!_underWay.contains(person.id));
        // Copies, because `person` refers into the service's list, which may have changed by the
        // time of the click.
        const QString id = person.id, shown = person.name;
        connect(unblock, &QPushButton::clicked, this, [this, id, shown] { diagnostics::runDetached(_unblock(id, shown)); });
        layout->addWidget(unblock);
        column->addWidget(row);
    }
    column->addStretch(1);
    setBody(form);
}

// The arguments are taken by value so that they live in the coroutine across the wait, even if the
// row that was clicked has been replaced.
QCoro::Task<> BlockedPage::_unblock(QString userId, QString name)
{
    QPointer<BlockedPage> self(this);
    // Recorded before the request starts, so a refresh during the wait already sees it.
    _underWay.insert(userId);
    if (QPushButton *button = unblockButton(userId))
        button->setEnabled(false);
    try {
        auto unblocking = _chat.unblockUser(userId);
        co_await std::move(unblocking);
        if (self)
            toast(self, name + QStringLiteral(" 님의 차단을 풀었습니다"));
    } catch (...) {
        if (self)
            toastError(self, std::current_exception());
    }
    if (self) {
        // Removed before the refresh, which would otherwise disable the button again. After a
        // failure the person is still in the list and can be tried once more.
        self->_underWay.remove(userId);
        self->refresh();
    }
}

} // namespace quillo::ui
