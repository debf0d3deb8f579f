/*
 * Builds the account-deletion form and carries the deletion through. The tick, the password field
 * and the busy flag all feed _sync, which sets the button; a click goes to _delete, which checks
 * the same conditions and starts _deleting. That coroutine asks for a last confirmation, deletes
 * the account through the chat service, then stops push, clears the session and forgets the
 * history key, in that order, before the login screen is shown. An exception after the
 * confirmation brings the form back with the error.
 */
#include "DeleteAccountPage.h"

#include "diagnostics/Async.h"
#include "prefs/Push.h"
#include "service/AppAuth.h"
#include "service/chat/ChatService.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"
#include "ui/start/EnterHome.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::ui {

DeleteAccountPage::DeleteAccountPage(service::ChatService &chat, service::AppAuth &auth, QWidget *parent)
    : Page(QStringLiteral("회원 탈퇴"), parent)
    , _chat(chat)
    , _auth(auth)
{
    auto *form = new FormScroll(QMargins(24, 8, 24, 32));
    auto *column = form->column();
    column->setSpacing(10);
    auto *heading = settingsText(QStringLiteral("탈퇴하기 전에 확인해 주세요"), 17);
    setUnitFont(heading, 17, QFont::Bold);
    QPalette danger = heading->palette();
    danger.setColor(QPalette::WindowText, theme::error);
    heading->setPalette(danger);
    column->addWidget(heading);
    for (const QString &item : {QStringLiteral("계정, 프로필, 생년월일, 친구·차단 목록, 문의 내용이 바로 삭제되며 되돌릴 수 없습니다"),
                                QStringLiteral("모든 대화방에서 나가게 됩니다. 단체방 방장이면 가장 먼저 들어온 참여자가 방장이 됩니다"),
                                QStringLiteral("이미 보낸 메시지는 상대 대화방에 \"(탈퇴한 사용자)\" 이름으로 남습니다"),
                                QStringLiteral("같은 이메일로 다시 가입할 수 있지만 지금 계정은 되살릴 수 없습니다")})
        column->addWidget(settingsText(QStringLiteral("·  ") + item, 14));
    column->addSpacing(8);
    _tick = new QCheckBox(QStringLiteral("위 내용을 확인했습니다"));
    _tick->setObjectName(QStringLiteral("understood"));
    _tick->setAccessibleName(_tick->text());
    setUnitFont(_tick, 15);
    connect(_tick, &QCheckBox::toggled, this, &DeleteAccountPage::_sync);
    column->addWidget(_tick);
    _password = new TextField(QStringLiteral("비밀번호 확인"));
    _password->setSecret(true);
    connect(_password->input(), &QLineEdit::textChanged, this, &DeleteAccountPage::_sync);
    column->addWidget(_password);
    _submit = new QPushButton;
    _submit->setObjectName(QStringLiteral("submit"));
    _submit->setMinimumHeight(46);
    setButtonKind(_submit, ButtonKind::danger);
    connect(_submit, &QPushButton::clicked, this, &DeleteAccountPage::_delete);
    column->addWidget(_submit);
    _error = new ErrorLine;
    column->addWidget(_error);
    column->addStretch(1);
    setBody(form);
    // Needs _tick, _password and _submit to exist already. It gives the button its first text and
    // leaves it disabled, as nothing is ticked or typed yet.
    _sync();
}

QString DeleteAccountPage::errorText() const
{
    return _error->text();
}

// The password is not trimmed, so a single space already counts as typed.
void DeleteAccountPage::_sync()
{
    _submit->setText(_busy ? QStringLiteral("탈퇴 처리 중…") : QStringLiteral("탈퇴하기"));
    _submit->setAccessibleName(_submit->text());
    _submit->setEnabled(!_busy && _tick->isChecked() && !_password->text().isEmpty());
}

void DeleteAccountPage::_delete()
{
    // _delete is public and can be called without the button, so it repeats the conditions of
    // _sync.
    if (_busy || !_tick->isChecked() || _password->text().isEmpty())
        return;
    diagnostics::runDetached(_deleting());
}

QCoro::Task<> DeleteAccountPage::_deleting()
{
    // The page can be destroyed during any co_await below, so self is tested before its members
    // are touched again. The services are copied to locals because _chat and _auth cannot be read
    // through a destroyed page, while the clean-up still has to go on.
    QPointer<DeleteAccountPage> self(this);
    service::ChatService *chat = &_chat;
    service::AppAuth *auth = &_auth;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    const bool sure = co_await confirmDialog(this, QStringLiteral("탈퇴하기"), QStringLiteral("정말 탈퇴할까요?"),
                                             QStringLiteral("되돌릴 수 없습니다."), true);
    if (!sure || !self)
        co_return;
    // Set only after the confirmation, so cancelling leaves the tick and the password as they
    // were.
    _busy = true;
    _sync();
    _error->setText(std::nullopt);
    try {
        // Read before the account and the session go, since forgetHistoryKey needs it at the end.
        const QString userId = chat->userId();
        auto deleting = chat->deleteAccount(_password->text());
        co_await std::move(deleting);
        // Reached only when deleteAccount did not throw, so a refused deletion keeps the session
        // and the history key. These steps run even if the page has gone.
        co_await prefs::Push::instance().stop(false);
        co_await auth->clearSession();
        co_await auth->forgetHistoryKey(userId);
        if (self) {
            // Fetched before backToLogin, so the toast does not need the page afterwards.
            QWidget *root = self->window();
            backToLogin(self, auth);
            toast(root, QStringLiteral("탈퇴했습니다. 그동안 이용해 주셔서 고맙습니다"));
        }
    } catch (...) {
        if (self) {
            self->_busy = false;
            self->_sync();
            self->_error->setError(std::current_exception());
        }
    }
}

} // namespace quillo::ui
