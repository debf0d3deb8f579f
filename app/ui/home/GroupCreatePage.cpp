/*
 * Builds the form for a new group chat and keeps its button, count line and list in step with what
 * has been entered. The title field and the checked rows are the only input. A change to either
 * runs _redraw, which derives the count and the button's state from them afresh. Both the button
 * and Return lead to _createGroup, which runs one request at a time and hands the new room to
 * openRoom. The _creating flag ties the two together: it blocks a second request and switches the
 * button's text until openRoom has finished.
 */
#include "GroupCreatePage.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/chat/OpenRoom.h"
#include "ui/home/PaintedList.h"
#include "ui/home/PersonDelegate.h"
#include "ui/home/PersonListModel.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

GroupCreatePage::GroupCreatePage(service::ChatService &chat, QList<service::Person> friends, QWidget *parent)
    : Page(QStringLiteral("단체방 만들기"), parent)
    , _chat(chat)
{
    _create = new BarAction(QStringLiteral("만들기"));
    _create->setAccessibleName(QStringLiteral("단체방 만들기"));
    addBarAction(_create);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);

    auto *fieldLabel = new QLabel(QStringLiteral("대화방 제목"));
    fieldLabel->setTextFormat(Qt::PlainText);
    setUnitFont(fieldLabel, 13, QFont::DemiBold);
    QPalette muted = fieldLabel->palette();
    muted.setColor(QPalette::WindowText, theme::muted);
    fieldLabel->setPalette(muted);
    _title = new QLineEdit;
    _title->setMaxLength(maxTitle);
    _title->setPlaceholderText(QStringLiteral("대화방 제목"));
    _title->setAccessibleName(QStringLiteral("대화방 제목"));
    fieldLabel->setBuddy(_title);
    setUnitFont(_title, 16);
    auto *field = new QVBoxLayout;
    field->setContentsMargins(16, 0, 16, 0);
    field->setSpacing(6);
    field->addWidget(fieldLabel);
    field->addWidget(_title);
    column->addLayout(field);

    _count = new QLabel;
    _count->setTextFormat(Qt::PlainText);
    setUnitFont(_count, 14, QFont::DemiBold);
    _count->setContentsMargins(16, 12, 16, 4);
    column->addWidget(_count);

    _model = new PersonListModel(std::move(friends), PersonListModel::Second::userId, true, this);
    _list = new PaintedList;
    _list->setAccessibleName(QStringLiteral("초대할 친구 목록"));
    _list->setModel(_model);
    _list->setItemDelegate(new PersonDelegate(42, _list));
    _list->setUniformItemSizes(true);
    column->addWidget(_list, 1);
    setBody(body);

    connect(_title, &QLineEdit::textChanged, this, &GroupCreatePage::_redraw);
    // Return follows the button's enabled state, so it does nothing while the title is blank,
    // nobody is checked or a request is running.
    connect(_title, &QLineEdit::returnPressed, this, [this] {
        if (_create->isEnabled())
            _createGroup();
    });
    connect(_model, &PersonListModel::checkedChanged, this, &GroupCreatePage::_redraw);
    // A tap only toggles the row in the model. The count and the button then follow through
    // checkedChanged.
    connect(_list, &PaintedList::tapped, this, [this](const QModelIndex &index) { _model->toggle(index.row()); });
    _create->setAction([this] { _createGroup(); });
    // Neither signal has fired yet, so this call gives the count line its first text and disables
    // the button.
    _redraw();
}

QStringList GroupCreatePage::selectedIds() const
{
    return _model->checkedIds();
}

void GroupCreatePage::_redraw()
{
    const int selected = int(_model->checkedIds().size());
    _count->setText(QStringLiteral("초대할 친구 %1명").arg(selected));
    _create->setText(_creating ? QStringLiteral("만드는 중…") : QStringLiteral("만들기"));
    // The title is trimmed just for this test: three spaces with two friends checked leave the
    // button off, "a" with one friend checked turns it on.
    _create->setEnabled(!_title->text().trimmed().isEmpty() && selected > 0 && !_creating);
}

void GroupCreatePage::_createGroup()
{
    // Repeats the button's conditions, so the method holds its own rule whichever path calls it.
    if (_creating || _title->text().trimmed().isEmpty() || selectedIds().isEmpty())
        return;
    // Set before the request starts, so that another press during the wait returns at the check
    // above.
    _creating = true;
    _redraw();
    const QString title = _title->text();
    const QStringList ids = selectedIds();
    service::ChatService *chat = &_chat;
    QPointer<GroupCreatePage> self(this);
    // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    diagnostics::runDetached([](QPointer<GroupCreatePage> self, service::ChatService *chat, QString title,
                                QStringList ids) -> QCoro::Task<> {
        // Named: GCC 12 destroys temporaries of a co_await expression twice.
        RoomSource source = [chat, title, ids]() { return chat->createGroup(title, ids); };
        QWidget *context = self;
        co_await openRoom(context, chat, std::move(source), true);
        // The page may be gone once the room is shown. If it is still there, as after a failed
        // attempt, the button becomes usable again.
        if (self) {
            self->_creating = false;
            self->_redraw();
        }
    }(self, chat, title, ids));
}

} // namespace quillo::ui
