/*
 * Builds the settings list and keeps its second lines up to date. _add makes a row and, when given
 * a page factory, wires its click to _open, which shows a new page and refreshes the list
 * afterwards; rows without a factory are wired by the constructor or have no click action. refresh
 * finds rows by their title and runs after construction, on friendUpdates, on textScaleChanged,
 * after a page and after the history is cleared. Logout and clearing ask first and check that the
 * view still exists after the waits.
 */
#include "SettingsView.h"

#include "config/Config.h"
#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "service/AppAuth.h"
#include "service/chat/ChatService.h"
#include "ui/auth/LegalPage.h"
#include "ui/dev/DevGate.h"
#include "ui/dev/DevPage.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"
#include "ui/settings/AccountInfoPage.h"
#include "ui/settings/BlockedPage.h"
#include "ui/settings/ChangePasswordPage.h"
#include "ui/settings/DeleteAccountPage.h"
#include "ui/settings/InquiryPage.h"
#include "ui/settings/NotifySettingsPage.h"
#include "ui/settings/ShortcutsPage.h"
#include "ui/settings/TextSizePage.h"
#include "ui/start/EnterHome.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

// With both kinds on and the sound off this gives "메시지·친구 요청 · 소리 끔"; with friend requests alone,
// "친구 요청 · 소리 끔". When no kind is on, the sound setting is not looked at.
QString notifySummary()
{
    const prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
    QStringList kinds;
    if (prefs.notifyMessage())
        kinds << QStringLiteral("메시지");
    if (prefs.notifyFriend())
        kinds << QStringLiteral("친구 요청");
    if (kinds.isEmpty())
        return QStringLiteral("꺼짐");
    QString sound = QStringLiteral("소리 끔");
    if (prefs.sound()) {
        for (const prefs::AlertSound &entry : prefs::alertSounds())
            if (entry.key == prefs.soundName())
                sound = entry.label;
    }
    return kinds.join(QStringLiteral("·")) + QStringLiteral(" · ") + sound;
}

QString textScaleLabel(double scale)
{
    // Compared with a small relative tolerance, so a scale that picked up a rounding error, such
    // as 0.30000000000000004 for 0.3, still finds its label.
    for (const prefs::TextScale &entry : prefs::textScales())
        if (qFuzzyCompare(entry.scale, scale))
            return entry.label;
    return QStringLiteral("보통");
}

SettingsView::SettingsView(service::ChatService &chat, service::AppAuth &auth, QWidget *parent)
    : QScrollArea(parent)
    , _chat(chat)
    , _auth(auth)
    , _version(config::versionText())
    , _gate(new DevGate(this))
{
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("설정"));

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 40);
    column->setSpacing(0);
    // The page factories capture these pointers and not the view, as they need only the services.
    service::ChatService *service = &_chat;
    service::AppAuth *store = &_auth;

    column->addWidget(new GroupHeading(QStringLiteral("계정"), inner));
    _add(column, QStringLiteral("내 계정 정보"), Icon::badge, [service] { return new AccountInfoPage(*service); });
    _add(column, QStringLiteral("비밀번호 바꾸기"), Icon::lock, [service, store] { return new ChangePasswordPage(*service, *store); });
    // An empty factory: this row opens no page, so its click is connected here. The logout and
    // developer rows below do the same.
    ActionRow *clear = _add(column, QStringLiteral("이 기기의 대화 기록 지우기"), Icon::trash, {});
    clear->setChevron(false);
    connect(clear, &QAbstractButton::clicked, this, [this] { diagnostics::runDetached(_clearHistory()); });
    column->addWidget(new GroupHeading(QStringLiteral("알림"), inner));
    _add(column, QStringLiteral("알림 설정"), Icon::bell, [] { return new NotifySettingsPage; });
    column->addWidget(new GroupHeading(QStringLiteral("개인정보·보안"), inner));
    _add(column, QStringLiteral("차단한 사용자"), Icon::block, [service] { return new BlockedPage(*service); });
    column->addWidget(new GroupHeading(QStringLiteral("대화·화면"), inner));
    _add(column, QStringLiteral("글자 크기"), Icon::textSize, [] { return new TextSizePage; });
    _add(column, QStringLiteral("단축키"), Icon::keyboard, [] { return new ShortcutsPage; });
    column->addWidget(new GroupHeading(QStringLiteral("고객지원"), inner));
    _add(column, QStringLiteral("이용약관"), Icon::document, [] { return new LegalPage(LegalDoc::terms); });
    _add(column, QStringLiteral("개인정보 처리방침"), Icon::privacy, [] { return new LegalPage(LegalDoc::privacy); });
    const QString version = _version;
    _add(column, QStringLiteral("문의하기"), Icon::mail, [service, version] { return new InquiryPage(*service, version); });
    ActionRow *versionRow = _add(column, QStringLiteral("앱 버전"), Icon::info, {});
    versionRow->setValue(_version);
    // No click is connected to this row, so the cursor does not suggest one.
    versionRow->setCursor(Qt::ArrowCursor);

    column->addWidget(new Divider(32, inner));
    ActionRow *logout = _add(column, QStringLiteral("로그아웃"), Icon::logout, {});
    logout->setChevron(false);
    connect(logout, &QAbstractButton::clicked, this, [this] { _logout(); });
    ActionRow *leave = _add(column, QStringLiteral("회원 탈퇴"), Icon::personOff,
                            [service, store] { return new DeleteAccountPage(*service, *store); });
    leave->setTint(theme::error);
    column->addWidget(new Divider(32, inner));
    ActionRow *developer = _add(column, QStringLiteral("개발자 환경"), Icon::developer, {});
    developer->setSubtitle(QStringLiteral("개발·시험용"));
    connect(developer, &QAbstractButton::clicked, this, [this, service] {
        // The click goes to the gate along with a factory, not to _open, so the developer page is
        // not built by the click itself.
        _gate->tap(this, [service] { return new DevPage(*service); });
    });
    column->addStretch(1);
    setWidget(inner);

    connect(&_chat, &service::ChatService::friendUpdates, this, &SettingsView::refresh);
    connect(&prefs::AppPrefs::instance(), &prefs::AppPrefs::textScaleChanged, this, &SettingsView::refresh);
    // All rows must exist by now: refresh looks them up by title and uses the result unchecked.
    refresh();
}

SettingsView::~SettingsView() = default;

// Adds a row and remembers it for entry(). The title doubles as object name and lookup key, so it
// must be unique, and a title that refresh uses must be changed in both places.
ActionRow *SettingsView::_add(QLayout *column, const QString &title, Icon icon, std::function<Page *()> page)
{
    auto *row = new ActionRow(icon, title);
    row->setObjectName(title);
    column->addWidget(row);
    if (page) {
        // The factory runs anew on each click, so a page starts from the current state and nothing
        // is built before it is needed.
        connect(row, &QAbstractButton::clicked, this, [this, page] { diagnostics::runDetached(_open(page())); });
    }
    _entries.append(row);
    return row;
}

ActionRow *SettingsView::entry(const QString &title) const
{
    for (ActionRow *row : _entries)
        if (row->title() == title)
            return row;
    return nullptr;
}

void SettingsView::refresh()
{
    entry(QStringLiteral("내 계정 정보"))->setSubtitle(idText(_chat.me().username));
    entry(QStringLiteral("알림 설정"))->setSubtitle(notifySummary());
    const qsizetype blocked = _chat.blocked().size();
    // Three blocked users show as "3명"; with none the second line is empty.
    entry(QStringLiteral("차단한 사용자"))->setSubtitle(blocked > 0 ? QString::number(blocked) + QStringLiteral("명") : QString());
    entry(QStringLiteral("글자 크기"))->setSubtitle(textScaleLabel(prefs::AppPrefs::instance().textScale()));
    // The text depends on whether a history store exists, so that the row does not speak of stored
    // conversations where there are none.
    entry(QStringLiteral("이 기기의 대화 기록 지우기"))
        ->setSubtitle(_chat.historyStore() ? QStringLiteral("이 기기에 암호화해 저장한 대화와 임시 저장 글")
                                           : QStringLiteral("보안 저장소가 없어 이 기기에는 저장하지 않습니다"));
}

QCoro::Task<> SettingsView::_open(Page *page)
{
    QPointer<SettingsView> self(this);
    co_await openPage(this, page);
    // The page may have changed what the list shows, such as the blocked users or the alert
    // settings. The view itself may be gone by then, for example after the account was deleted.
    if (self)
        self->refresh();
}

void SettingsView::_logout()
{
    diagnostics::runDetached(_loggingOut());
}

QCoro::Task<> SettingsView::_loggingOut()
{
    QPointer<SettingsView> self(this);
    const std::optional<bool> clearHistory = co_await confirmDialogWithChoice(
        this, QStringLiteral("로그아웃"), QStringLiteral("로그아웃할까요?"),
        QStringLiteral("기록을 남겨 두면 다음에 로그인할 때 저장된 대화를 바로 볼 수 있습니다."),
        QStringLiteral("이 기기의 대화 기록도 지우기"));
    // No value means the dialog was left without logging out. Otherwise the value is the choice to
    // clear the history, so false still logs out and only keeps the history.
    if (!clearHistory || !self)
        co_return;
    co_await signOut(self, &_chat, &_auth, *clearHistory);
}

QCoro::Task<> SettingsView::_clearHistory()
{
    QPointer<SettingsView> self(this);
    const bool sure = co_await confirmDialog(
        this, QStringLiteral("지우기"), QStringLiteral("이 기기의 대화 기록을 지울까요?"),
        QStringLiteral("이 기기에 저장된 대화와 임시 저장한 글을 지웁니다. 서버에 있는 대화는 그대로 남아 다시 "
                       "받아올 수 있습니다."),
        true);
    if (!sure || !self)
        co_return;
    // A new key: what the old one encrypted stays unreadable even where the disk keeps a copy.
    const QString userId = _chat.userId();
    // The key is renewed first because clearLocalHistory takes the new one. The user id is read
    // before the wait, and self is tested again after it, since _chat is reached through this
    // view.
    const std::optional<QByteArray> key = co_await _auth.renewHistoryKey(userId);
    if (!self)
        co_return;
    _chat.clearLocalHistory(key.value_or(QByteArray()));
    // Redraws the second lines before the toast reports that the history was cleared.
    refresh();
    toast(this, QStringLiteral("이 기기의 대화 기록을 지웠습니다"));
}

} // namespace quillo::ui
