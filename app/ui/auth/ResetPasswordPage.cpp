/*
 * Resets a forgotten password in two stages on one page. EmailCodeBox reports a verified address
 * and its code, which reveals the form for the birth date and the new password; _save then sends
 * all of these together. State lives in the optional members and _busy, and _refresh carries it
 * over to the widgets, so code that changes that state calls _refresh afterwards.
 */
#include "ResetPasswordPage.h"

#include "BirthPicker.h"
#include "EmailCodeBox.h"
#include "FormParts.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

ResetPasswordPage::ResetPasswordPage(service::AppAuth *auth, QWidget *parent)
    : Page(QStringLiteral("비밀번호 찾기"), parent)
    , _auth(auth)
{
    auto *scroll = new FormScroll;
    QVBoxLayout *column = scroll->column();
    // The address and the code are stored as a pair, because _save needs both and the form appears
    // as soon as the address is there.
    _box = new EmailCodeBox(auth, QStringLiteral("reset"), [this](const QString &email, const QString &code) {
        _email = email;
        _code = code;
        _refresh();
    });
    column->addWidget(_box);

    _form = new QWidget;
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 8, 0, 0);
    form->setSpacing(8);
    _birthButton = formButton({}, ButtonKind::outlined);
    _birthButton->setObjectName(QStringLiteral("resetBirth"));
    _birthButton->setIcon(iconOf(Icon::cake, theme::gold, 20));
    connect(_birthButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_pickBirth()); });
    form->addWidget(_birthButton);
    _password = new FormField(QStringLiteral("새 비밀번호"), QStringLiteral("영문과 숫자를 섞어 8자 이상"),
                              FormField::Kind::secret);
    _password->edit()->setObjectName(QStringLiteral("resetPassword"));
    form->addWidget(_password);
    _confirm = new FormField(QStringLiteral("새 비밀번호 확인"), {}, FormField::Kind::secret);
    _confirm->edit()->setObjectName(QStringLiteral("resetConfirm"));
    connect(_confirm, &FormField::submitted, this, [this] { diagnostics::runDetached(_save()); });
    form->addWidget(_confirm);
    form->addSpacing(8);
    _saveButton = formButton(QStringLiteral("비밀번호 변경"), ButtonKind::filled);
    _saveButton->setObjectName(QStringLiteral("resetSave"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_save()); });
    form->addWidget(_saveButton);
    column->addWidget(_form);

    _error = new ErrorLine;
    column->addWidget(_error);
    setBody(scroll);
    // Comes last because _refresh uses the form and both buttons, which have to exist by then; it
    // also hides the form at the start.
    _refresh();
}

void ResetPasswordPage::setBirth(std::optional<QDate> birth)
{
    _birth = birth;
    _refresh();
}

void ResetPasswordPage::_refresh()
{
    _form->setVisible(_email.has_value());
    setButtonText(_birthButton, _birth ? QStringLiteral("생년월일 ") + birthText(*_birth)
                                       : QStringLiteral("가입 때 넣은 생년월일 선택"));
    _saveButton->setEnabled(!_busy);
    setButtonText(_saveButton, _busy ? QStringLiteral("변경 중…") : QStringLiteral("비밀번호 변경"));
}

QCoro::Task<> ResetPasswordPage::_pickBirth()
{
    QPointer<ResetPasswordPage> self(this);
    const std::optional<QDate> picked = co_await pickBirth(this, _birth);
    // Leaving the picker without a date keeps the one chosen earlier.
    if (self && picked)
        setBirth(picked);
}

QCoro::Task<> ResetPasswordPage::_save()
{
    // Enter in the confirmation field calls this directly, past the disabled button, so the busy
    // state is tested here as well.
    if (_busy || !_email || !_code)
        co_return;
    if (!_birth) {
        _error->setText(QStringLiteral("가입 때 넣은 생년월일을 선택해 주세요"));
        co_return;
    }
    // Both fields are compared exactly as typed, so a blank at the end of just one of them counts
    // as a mismatch.
    if (_password->text() != _confirm->text()) {
        _error->setText(QStringLiteral("비밀번호 확인이 맞지 않습니다"));
        co_return;
    }
    _busy = true;
    _error->setText(std::nullopt);
    _refresh();
    QPointer<ResetPasswordPage> self(this);
    std::exception_ptr failure;
    try {
        co_await _auth->auth().resetPassword(*_birth, *_code, *_email, _password->text());
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been closed during the wait; from here on its members are used, so this
    // check has to come first.
    if (!self)
        co_return;
    _busy = false;
    // After a refusal the page stays open with the entries as they were, and clearing _busy
    // beforehand lets _refresh enable the button for another try.
    if (failure) {
        _error->setError(failure);
        _refresh();
        co_return;
    }
    _refresh();
    // The message is raised before finish() closes the page that is passed to it.
    toast(this, QStringLiteral("비밀번호를 바꿨습니다. 새 비밀번호로 로그인하세요"));
    finish();
}

} // namespace quillo::ui
