/*
 * Holds the table of keyboard shortcuts and shows it as a page of grouped rows. The constructor
 * walks the table once, in order, and starts a new heading whenever the group changes, so the
 * order of the table is the order on screen. The table only describes the keys; nothing here binds
 * them.
 */
#include "ShortcutsPage.h"

#include "ui/kit/ActionRow.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"

#include <QVBoxLayout>

namespace quillo::ui {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Entries of one group must stay next to each other: an entry placed among another group would
// make its heading appear twice.
const QList<Shortcut> &shortcuts()
{
    static const QString anywhere = QStringLiteral("어디서나");
    static const QString room = QStringLiteral("대화방에서");
    static const QString switcher = QStringLiteral("빠른 이동·모든 대화방 검색에서");
    static const QList<Shortcut> all{
        {anywhere, QStringLiteral("Ctrl+K"), QStringLiteral("빠른 이동 (대화방·친구 찾기)")},
        {anywhere, QStringLiteral("Ctrl+Shift+F"), QStringLiteral("모든 대화방에서 메시지 검색")},
        {anywhere, QStringLiteral("Alt+↑"), QStringLiteral("목록의 이전 대화방 열기")},
        {anywhere, QStringLiteral("Alt+↓"), QStringLiteral("목록의 다음 대화방 열기")},
        {anywhere, QStringLiteral("Esc"), QStringLiteral("맨 위의 창·패널·검색 닫기")},
        {anywhere, QStringLiteral("Ctrl+Q"), QStringLiteral("Quillo 끝내기")},
        {room, QStringLiteral("Enter"), QStringLiteral("메시지 보내기")},
        {room, QStringLiteral("Shift+Enter"), QStringLiteral("줄바꿈")},
        {room, QStringLiteral("Ctrl+F"), QStringLiteral("대화 내용 검색")},
        {room, QStringLiteral("Enter / Shift+Enter"), QStringLiteral("검색 중: 다음 결과 / 이전 결과")},
        {room, QStringLiteral("Ctrl+V"), QStringLiteral("복사한 파일·그림 보내기")},
        {room, QStringLiteral("Tab"), QStringLiteral("메시지 목록으로 (↑ / ↓ 메시지 사이 이동)")},
        {room, QStringLiteral("메뉴 키 / Shift+F10"), QStringLiteral("고른 메시지의 메뉴 열기")},
        {switcher, QStringLiteral("↑ / ↓"), QStringLiteral("고르기")},
        {switcher, QStringLiteral("Enter"), QStringLiteral("열기")},
        {switcher, QStringLiteral("Esc"), QStringLiteral("닫기")},
    };
    return all;
}

ShortcutsPage::ShortcutsPage(QWidget *parent)
    : Page(QStringLiteral("단축키"), parent)
{
    auto *form = new FormScroll(QMargins(24, 0, 24, 32));
    QString group;
    for (const Shortcut &shortcut : shortcuts()) {
        // The first entry differs from the still empty group and so gets its heading. The 16
        // entries in three runs of 6, 7 and 3 give three headings.
        if (shortcut.group != group) {
            group = shortcut.group;
            form->column()->addWidget(new GroupHeading(group));
        }
        // The action is the muted label and the keys are the value, so the keys line up at the
        // right and can be selected with the mouse.
        form->column()->addWidget(valueRow(shortcut.action, shortcut.keys));
    }
    form->column()->addSpacing(16);
    form->column()->addWidget(settingsText(
        QStringLiteral("파일 관리자에서 파일을 대화방으로 끌어다 놓아도 보낼 수 있습니다. 사진은 줄여서, 그 밖의 파일은 그대로 보냅니다."),
        13, true));
    // Takes up the spare height, so the rows stay together at the top of a tall window.
    form->column()->addStretch(1);
    setBody(form);
}

} // namespace quillo::ui
