/*
 * Builds the widgets shown inside overlays for starting a chat, picking a friend, adding a friend
 * and acting on a friend. Each builder returns a parentless widget for its caller to place in an
 * overlay, while the inner widgets belong to it through parents or layouts. The answer travels
 * back through the overlay: a click or Enter handler looks up the enclosing Overlay and finishes
 * it with a string, which is a fixed choice word, a friend's id or the typed text. That lookup
 * waits until the click because no overlay surrounds the widget while it is being built.
 */
#include "HomeSheets.h"

#include "ui/home/PaintedList.h"
#include "ui/home/PersonDelegate.h"
#include "ui/home/PersonListModel.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// Makes one full-width menu row that finishes the overlay with `choice`. `danger` changes only the
// colours of text and icon; such a row still finishes at the first click, so any confirmation has
// to come afterwards.
QPushButton *entry(QWidget *sheet, Icon icon, const QString &text, const QString &choice, bool danger = false)
{
    auto *button = new QPushButton(text, sheet);
    const QColor ink = danger ? theme::error : theme::text;
    button->setIcon(iconOf(icon, danger ? theme::error : theme::gold, 24));
    button->setIconSize(QSize(24, 24));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(52);
    setUnitFont(button, 16);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 20px; border: none; background: "
                                         "transparent; color: %1; } QPushButton:hover { background: rgba(255,255,255,14); }")
                              .arg(ink.name()));
    // The lambda keeps its own copy of `choice`, and `sheet` as the context drops the connection
    // when the sheet goes. With no overlay around the button the click does nothing.
    QObject::connect(button, &QPushButton::clicked, sheet, [button, choice] {
        if (Overlay *overlay = Overlay::of(button))
            overlay->finish(choice);
    });
    return button;
}

// Returned without a parent; the layout it is added to gives it one. The side margins of 20 line
// up with the padding of the rows from entry().
QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    setUnitFont(label, 16, QFont::Bold);
    label->setContentsMargins(20, 16, 20, 8);
    return label;
}

QWidget *line()
{
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    // A plain QWidget does not paint its Window colour by itself, so without this the palette set
    // below would leave the line invisible.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, theme::raised);
    divider->setPalette(palette);
    return divider;
}

} // namespace

// The choice words are the whole contract with whoever awaits the overlay: renaming one here means
// renaming it there too.
QWidget *newChatSheet()
{
    auto *sheet = new QWidget;
    sheet->setAccessibleName(QStringLiteral("새 대화"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    column->addWidget(entry(sheet, Icon::person, QStringLiteral("1:1 대화"), QStringLiteral("direct")));
    column->addWidget(entry(sheet, Icon::groups, QStringLiteral("단체방 만들기"), QStringLiteral("group")));
    // Takes up spare height, so the rows stay together at the top when the sheet is taller than
    // they are.
    column->addStretch(1);
    return sheet;
}

QWidget *friendPickSheet(const QList<service::Person> &friends)
{
    auto *sheet = new QWidget;
    sheet->setAccessibleName(QStringLiteral("대화할 친구"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    column->addWidget(heading(QStringLiteral("대화할 친구")));
    auto *list = new PaintedList(sheet);
    list->setObjectName(QStringLiteral("friends"));
    list->setAccessibleName(QStringLiteral("대화할 친구 목록"));
    // Owned by the list, which the sheet owns, so the model lives as long as the tap handler below
    // that captures it.
    auto *model = new PersonListModel(friends, PersonListModel::Second::status, false, list);
    list->setModel(model);
    list->setItemDelegate(new PersonDelegate(46, list));
    // Holds because PersonDelegate::sizeHint ignores the index: all rows share one height, and the
    // view need not measure each of them.
    list->setUniformItemSizes(true);
    // The row number is turned back into a person through the same model that supplied the rows,
    // so the result is the id and not the displayed name, which two friends could share.
    QObject::connect(list, &PaintedList::tapped, sheet, [list, model](const QModelIndex &index) {
        if (Overlay *overlay = Overlay::of(list))
            overlay->finish(model->personAt(index.row()).id);
    });
    column->addWidget(list, 1);
    return sheet;
}

// Two ways out with different results: cancelling dismisses the overlay without a value, while
// sending finishes it with the text as typed. An empty field is not stopped here, so the receiver
// gets an empty string and has to handle it.
QWidget *addFriendDialog()
{
    auto *dialog = new QWidget;
    dialog->setAccessibleName(QStringLiteral("친구 추가"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("친구 추가"));
    title->setTextFormat(Qt::PlainText);
    setUnitFont(title, 20, QFont::Bold);
    column->addWidget(title);

    auto *label = new QLabel(QStringLiteral("친구의 사용자ID"));
    label->setTextFormat(Qt::PlainText);
    setUnitFont(label, 13);
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, theme::muted);
    label->setPalette(muted);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("friendId"));
    field->setAccessibleName(QStringLiteral("친구의 사용자ID"));
    field->setPlaceholderText(QStringLiteral("친구의 사용자ID"));
    setUnitFont(field, 16);
    // Ties the label to the field, so that assistive tools can relate the two.
    label->setBuddy(field);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(6);
    fieldColumn->addWidget(label);
    fieldColumn->addWidget(field);
    // Adding the nested layout to one already installed on the dialog is what makes the label and
    // field children of the dialog.
    column->addLayout(fieldColumn);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"));
    cancel->setObjectName(QStringLiteral("cancel"));
    setButtonKind(cancel, ButtonKind::text);
    auto *send = new QPushButton(QStringLiteral("요청 보내기"));
    send->setObjectName(QStringLiteral("send"));
    setButtonKind(send, ButtonKind::filled);
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] {
        if (Overlay *overlay = Overlay::of(dialog))
            overlay->dismiss();
    });
    // Shared by the button and the Enter key, so both give the same result. The text is read when
    // the handler runs, not when the dialog is built.
    const auto submit = [dialog, field] {
        if (Overlay *overlay = Overlay::of(dialog))
            overlay->finish(field->text());
    };
    QObject::connect(send, &QPushButton::clicked, dialog, submit);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, submit);
    // Focused at once, as soon as the dialog is on screen.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return dialog;
}

// `online` reaches only the accessible name of the head row; the visible row is built from the
// person alone.
QWidget *friendMenuSheet(const service::Person &person, bool online)
{
    auto *sheet = new QWidget;
    sheet->setAccessibleName(person.name);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    auto *head = new QWidget;
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(20, 8, 20, 12);
    row->setSpacing(12);
    row->addWidget(new CharacterAvatar(person.avatar, 46));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = nameText(statusOf(person), 18);
    setUnitFont(name->label(), 16, QFont::DemiBold);
    texts->addWidget(name);
    auto *status = statusLine(statusOf(person), idText(person.username), 1);
    status->setColor(theme::muted);
    texts->addWidget(status);
    row->addLayout(texts, 1);
    // The three texts go in through one arg() call, which replaces all markers in a single pass.
    // With chained calls, a friend named "%2" would have the online word put into the name.
    head->setAccessibleName(QStringLiteral("%1, %2, %3")
                                .arg(person.name, online ? QStringLiteral("온라인") : QStringLiteral("오프라인"),
                                     statusLineText(statusOf(person), idText(person.username))));
    column->addWidget(head);
    column->addWidget(line());
    column->addSpacing(4);
    // As in newChatSheet(), these words are what the awaiting code receives, so they must match on
    // both sides.
    column->addWidget(entry(sheet, Icon::chatBubble, QStringLiteral("1:1 대화"), QStringLiteral("chat")));
    column->addWidget(entry(sheet, Icon::remove, QStringLiteral("친구 삭제"), QStringLiteral("remove")));
    column->addWidget(entry(sheet, Icon::block, QStringLiteral("차단"), QStringLiteral("block"), true));
    column->addStretch(1);
    return sheet;
}

} // namespace quillo::ui
