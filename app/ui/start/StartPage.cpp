/*
 * Decides where the application goes after launch. _start() fetches AppAuth, restores the session
 * and enters home; without a session it opens the login page. When the service cannot be reached
 * it first tries _enterOffline() and, failing that, shows the waiting layout, from which the retry
 * button or a healthy server status calls _start() again. _busy keeps attempts from overlapping,
 * and _refresh() brings the widgets in line with _waitText, _busy and _auth after each change.
 */
#include "StartPage.h"

#include "EnterHome.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "service/ErrorText.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"
#include "service/chat/ChatSettings.h"
#include "service/chat/HistoryStore.h"
#include "ui/auth/FormParts.h"
#include "ui/auth/LoginPage.h"
#include "ui/kit/Views.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// An exception_ptr can be inspected only by throwing it again. Anything other than a ServerError
// counts as no network failure and so leads to the login page, not to waiting.
bool isNetworkFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const service::ServerError &error) {
        return error.isNetwork();
    } catch (...) {
    }
    return false;
}

} // namespace

StartPage::StartPage(QWidget *parent)
    : Page(QStringLiteral("Quillo"), parent)
{
    setTitleBarVisible(false);
    _layouts = new QStackedWidget;

    // The logo alone, 480 wide at most, centred.
    auto *logoOnly = new QWidget;
    auto *logoColumn = new QVBoxLayout(logoOnly);
    logoColumn->setContentsMargins(24, 24, 24, 24);
    logoColumn->addStretch(1);
    auto *logo = new QuilloLogo(480);
    logo->setAccessibleName(QStringLiteral("Quillo"));
    logoColumn->addWidget(logo, 0, Qt::AlignCenter);
    logoColumn->addStretch(1);
    _layouts->addWidget(logoOnly);

    setBody(_layouts);
    _refresh();
    // Runs from the event loop, after the constructor has returned and the page could be pushed;
    // _toLogin() needs its navigator. With `this` as context the call is dropped if the page is
    // deleted first.
    QTimer::singleShot(0, this, [this] { diagnostics::runDetached(_start()); });
}

// Waiting for the service: built when first needed, so that a start with the service there draws
// nothing but the logo before its first frame (text needs the large CJK font loaded).
void StartPage::_buildWaiting()
{
    auto *wait = new FormScroll;
    QVBoxLayout *column = wait->column();
    column->setAlignment(Qt::AlignVCenter);
    column->addStretch(1);
    auto *waitLogo = new QuilloLogo(480);
    waitLogo->setAccessibleName(QStringLiteral("Quillo"));
    column->addWidget(waitLogo, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel *cloud = iconLabel(Icon::cloudOff, theme::gold, 48);
    cloud->setAccessibleName(QStringLiteral("서버 연결 안 됨"));
    column->addWidget(cloud, 0, Qt::AlignHCenter);
    _text = formText({}, 15);
    _text->setAlignment(Qt::AlignCenter);
    _text->setTextFormat(Qt::PlainText);
    column->addWidget(_text);
    QLabel *hint = formText(QStringLiteral("서버가 돌아오면 자동으로 로그인합니다"), 12, true);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addSpacing(12);
    _retry = formButton(QStringLiteral("다시 시도"), ButtonKind::filled);
    _retry->setObjectName(QStringLiteral("startRetry"));
    connect(_retry, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_start()); });
    column->addWidget(_retry);
    _toLoginButton = formButton(QStringLiteral("로그인 화면으로"), ButtonKind::text);
    _toLoginButton->setObjectName(QStringLiteral("startToLogin"));
    connect(_toLoginButton, &QPushButton::clicked, this, [this] { _toLogin(); });
    column->addWidget(_toLoginButton);
    column->addStretch(1);
    _layouts->addWidget(wait);
}

void StartPage::_refresh()
{
    // _retry doubles as the sign that the waiting layout exists. It has to be built before the
    // switch below, which expects it at index 1, behind the logo at index 0.
    if (_waitText && !_retry)
        _buildWaiting();
    _layouts->setCurrentIndex(_waitText ? 1 : 0);
    if (!_retry)
        return;
    _text->setText(_waitText.value_or(QString()));
    _retry->setEnabled(!_busy);
    setButtonText(_retry, _busy ? QStringLiteral("확인 중…") : QStringLiteral("다시 시도"));
    // The login page needs AppAuth. While _auth is null _toLogin() would return without doing
    // anything, so the button stays disabled.
    _toLoginButton->setEnabled(_auth != nullptr);
}

QCoro::Task<> StartPage::_start()
{
    // The first timer, the retry button and the server status can all call this. A call during a
    // running attempt ends here and is not counted in _attempts.
    if (_busy)
        co_return;
    _busy = true;
    ++_attempts;
    _refresh();
    QPointer<StartPage> self(this);
    std::exception_ptr failure;
    try {
        // _auth stays null when AppAuth::get() throws, so the next attempt asks for it again; once
        // set it is reused.
        if (!_auth) {
            service::AppAuth *auth = co_await service::AppAuth::get();
            if (!self)
                co_return;
            _auth = auth;
            _refresh();
        }
        service::AppAuth *auth = _auth;
        const std::optional<service::Session> session = co_await auth->restore();
        if (!session || !self) {
            if (self) {
                _busy = false;
                _toLogin(auth->auth().restoreMessage());
            }
            co_return;
        }
        // Entering home clears the screens and may delete this page, hence the check of `self`
        // before any member is touched.
        co_await enterHome(self, auth, *session);
        if (self) {
            _busy = false;
            _refresh();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // _busy is still set here, so a server that comes back during the offline attempt cannot start
    // a second sign-in beside it. _enterOffline() reports its own start failures as false, which
    // keeps the first failure as the one shown below.
    if (isNetworkFailure(failure) && co_await _enterOffline()) {
        if (self) {
            _busy = false;
            _refresh();
        }
        co_return;
    }
    if (!self)
        co_return;
    _busy = false;
    if (isNetworkFailure(failure)) {
        _waitForServer(service::errorText(failure));
        co_return;
    }
    _toLogin(QStringLiteral("자동 로그인 실패: ") + service::errorText(failure));
}

QCoro::Task<bool> StartPage::_enterOffline()
{
    // Without the service, a user whose rooms this machine keeps reads them meanwhile; the chat
    // service connects (and renews the session) when the service answers again.
    service::AppAuth *auth = _auth;
    if (!auth)
        co_return false;
    QPointer<StartPage> self(this);
    const std::optional<service::Session> session = co_await auth->stored();
    // Checked before anything is started: a machine without this user's history would open a home
    // screen with nothing to read.
    if (!self || !session
        || !service::HistoryStore::exists(service::ChatSettings::defaultHistoryFolder(), session->userId))
        co_return false;
    try {
        co_await enterHome(self, auth, *session);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

void StartPage::_waitForServer(const QString &text)
{
    // The text is not cleared when a new attempt begins, so retries stay on the waiting layout
    // with the button showing the check, and do not flash back to the logo.
    _waitText = text;
    _refresh();
    // Each failed retry comes through here again. Without the flag every one would add a
    // connection, and one status change would call _start() several times.
    if (_subscribed)
        return;
    _subscribed = true;
    // Lives as long as the page: the connection goes with it.
    connect(&service::ServerStatus::instance(), &service::ServerStatus::changes, this, [this] {
        if (service::ServerStatus::instance().state() == service::ServerState::ok)
            diagnostics::runDetached(_start());
    });
}

void StartPage::_toLogin(std::optional<QString> message)
{
    if (!_auth)
        return;
    Navigator *nav = navigator();
    // An attempt can end after another page was opened on top or this one was removed. Replacing
    // then would take away the wrong screen.
    if (!nav || nav->top() != this)
        return;
    diagnostics::runDetached(nav->replace(new LoginPage(_auth, message)));
}

} // namespace quillo::ui
