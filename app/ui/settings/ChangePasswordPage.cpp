/*
 * Checks the three password fields, changes the password and then signs in again with the new one
 * to replace the session. `_save` does the local checks and starts `_saving`, which carries on
 * even if the page is closed meanwhile. If the new sign-in fails, the password has still been
 * changed, so the app drops its session and goes back to the login screen.
 */
#include "ChangePasswordPage.h"

#include "diagnostics/Async.h"
#include "prefs/Push.h"
#include "service/AppAuth.h"
#include "service/AuthService.h"
#include "service/ServerError.h"
#include "service/chat/ChatService.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"
#include "ui/start/EnterHome.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <chrono>

namespace quillo::ui {

std::optional<QString> newPasswordProblem(const QString &password)
{
    bool letter = false, digit = false;
    // Just ASCII letters and digits count towards the mix: "abcdefg1" passes, "abcdefgh" lacks a
    // digit, and eight characters of Hangul and digits lack a letter. Other characters are allowed
    // but add to the length alone.
    for (const QChar c : password) {
        letter = letter || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    if (password.size() < 8 || password.size() > 64 || !letter || !digit)
        return service::ServerError(QStringLiteral("BAD_PASSWORD"), {}, {}).message();
    return std::nullopt;
}

ChangePasswordPage::ChangePasswordPage(service::ChatService &chat, service::AppAuth &auth, QWidget *parent)
    : Page(QStringLiteral("비밀번호 바꾸기"), parent)
    , _chat(chat)
    , _auth(auth)
{
    auto *form = new FormScroll(QMargins(24, 8, 24, 32));
    auto *column = form->column();
    column->setSpacing(16);
    _current = new TextField(QStringLiteral("지금 비밀번호"), {}, form);
    _password = new TextField(QStringLiteral("새 비밀번호"), QStringLiteral("영문과 숫자를 섞어 8자 이상"), form);
    _again = new TextField(QStringLiteral("새 비밀번호 확인"), {}, form);
    for (TextField *field : {_current, _password, _again}) {
        field->setSecret(true);
        column->addWidget(field);
    }
    // Return submits from the last field only.
    connect(_again->input(), &QLineEdit::returnPressed, this, [this] { _save(); });
    column->addWidget(settingsText(QStringLiteral("바꾸면 다른 기기에서는 로그아웃됩니다"), 13, true));
    _submit = new QPushButton(QStringLiteral("비밀번호 바꾸기"));
    _submit->setObjectName(QStringLiteral("submit"));
    _submit->setAccessibleName(_submit->text());
    _submit->setMinimumHeight(46);
    setButtonKind(_submit, ButtonKind::filled);
    connect(_submit, &QPushButton::clicked, this, [this] { _save(); });
    column->addWidget(_submit);
    _error = new ErrorLine;
    column->addWidget(_error);
    column->addStretch(1);
    setBody(form);
}

QString ChangePasswordPage::errorText() const
{
    return _error->text();
}

void ChangePasswordPage::_setBusy(bool busy)
{
    _busy = busy;
    _submit->setText(busy ? QStringLiteral("바꾸는 중…") : QStringLiteral("비밀번호 바꾸기"));
    _submit->setAccessibleName(_submit->text());
    _submit->setEnabled(!busy);
}

void ChangePasswordPage::_save()
{
    if (_busy)
        return;
    const QString current = _current->text();
    const QString password = _password->text();
    // The first problem found is the one shown. The passwords are not trimmed, so spaces at either
    // end count as part of them.
    std::optional<QString> problem;
    if (current.isEmpty())
        problem = QStringLiteral("지금 비밀번호를 입력해 주세요");
    else if (auto bad = newPasswordProblem(password))
        problem = bad;
    else if (_again->text() != password)
        problem = QStringLiteral("새 비밀번호 확인이 맞지 않습니다");
    if (problem) {
        _error->setText(problem);
        return;
    }
    // Passed as copies, so typing in the fields during the request cannot change what is used for
    // the second sign-in.
    diagnostics::runDetached(_saving(current, password));
}

QCoro::Task<> ChangePasswordPage::_saving(QString current, QString password)
{
    QPointer<ChangePasswordPage> self(this);
    // Taken before the first wait, because reading `_chat` or `_auth` later would go through a
    // page that may be gone.
    service::ChatService *chat = &_chat;
    service::AppAuth *auth = &_auth;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _setBusy(true);
    _error->setText(std::nullopt);
    try {
        auto changing = chat->changePassword(current, password);
        co_await std::move(changing);
    } catch (...) {
        // The change did not go through as far as the app knows, so the current session is kept
        // and the user can try again on the same page.
        if (self) {
            self->_setBusy(false);
            self->_error->setError(std::current_exception());
        }
        co_return;
    }

    // C++ does not allow `co_await` inside a catch block, so the result is kept in a flag and the
    // clean-up waits below, outside the handler.
    bool signedIn = false;
    try {
        co_await QCoro::sleepFor(std::chrono::milliseconds(reloginDelayMs));
        auto login = auth->auth().login(chat->me().username, password);
        service::Session session = co_await std::move(login);
        // Done whether or not the page still exists, since the rest of the app needs the new
        // session.
        chat->replaceSession(session);
        signedIn = true;
    } catch (...) {
    }
    if (signedIn) {
        if (self) {
            toast(self, QStringLiteral("비밀번호를 바꿨습니다. 다른 기기에서는 다시 로그인해야 합니다"));
            self->_setBusy(false);
            self->finish();
        }
        co_return;
    }
    // Never keep running on a session the server may have ended.
    co_await prefs::Push::instance().stop();
    // These steps also run without the page: push is stopped first, then the chat is closed, and
    // the stored session is cleared last.
    co_await chat->close();
    co_await auth->clearSession();
    if (self) {
        // The window is fetched first because the page may not outlast `backToLogin`, while the
        // toast has to show over the login screen.
        QWidget *root = self->window();
        backToLogin(self, auth);
        toast(root, QStringLiteral("비밀번호를 바꿨습니다. 새 비밀번호로 다시 로그인해 주세요"));
    }
}

} // namespace quillo::ui
