/*
 * Walks the user through requesting a code by e-mail and having it checked, then passes the
 * address and code on. _send() and _check() follow one pattern: refuse if not allowed, _begin(),
 * wait for the service, stop if the box is gone, record success, _end(). They share the busy flag,
 * so only one runs at a time. The state lives in a few flags and the info text, and _refresh()
 * derives the widgets from them, so it has to follow each change.
 */
#include "EmailCodeBox.h"

#include "FormParts.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "ui/kit/Views.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

EmailCodeBox::EmailCodeBox(service::AppAuth *auth, QString purpose, Verified callback, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _purpose(std::move(purpose))
    , _callback(std::move(callback))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _email = new FormField(QStringLiteral("이메일"), {}, FormField::Kind::email);
    _email->edit()->setObjectName(QStringLiteral("codeEmail"));
    _sendButton = formButton(QStringLiteral("인증번호 받기"), ButtonKind::outlined);
    _sendButton->setObjectName(QStringLiteral("codeSend"));
    // The button and the Enter key start the same coroutine. Enter doesn't depend on the button
    // being enabled, which is why _send() and _check() test the state themselves.
    connect(_sendButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_send()); });
    connect(_email, &FormField::submitted, this, [this] { diagnostics::runDetached(_send()); });
    _email->setSideButton(_sendButton);
    column->addWidget(_email);

    _code = new FormField(QStringLiteral("인증번호 6자리"), {}, FormField::Kind::number);
    _code->edit()->setObjectName(QStringLiteral("codeValue"));
    _code->edit()->setMaxLength(6);
    _checkButton = formButton(QStringLiteral("확인"), ButtonKind::filled);
    _checkButton->setObjectName(QStringLiteral("codeCheck"));
    connect(_checkButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_check()); });
    connect(_code, &FormField::submitted, this, [this] { diagnostics::runDetached(_check()); });
    _code->setSideButton(_checkButton);
    column->addWidget(_code);

    _infoRow = new QWidget;
    auto *info = new QHBoxLayout(_infoRow);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(6);
    _infoIcon = iconLabel(Icon::checkCircle, theme::gold, 16);
    info->addWidget(_infoIcon, 0, Qt::AlignTop);
    _info = formText({}, 13);
    _info->setTextFormat(Qt::PlainText);
    info->addWidget(_info, 1);
    column->addWidget(_infoRow);

    _error = new ErrorLine;
    column->addWidget(_error);
    _refresh();
}

QString EmailCodeBox::infoText() const
{
    // isHidden() reports whether the row itself was hidden, so the text is also returned while the
    // box's window isn't on screen yet.
    return _infoRow->isHidden() ? QString() : _info->text();
}

void EmailCodeBox::_refresh()
{
    _email->edit()->setEnabled(!_verified);
    setButtonText(_sendButton, _busy && _sending ? QStringLiteral("보내는 중…")
                               : _sent         ? QStringLiteral("다시 받기")
                                               : QStringLiteral("인증번호 받기"));
    _sendButton->setEnabled(!_busy && !_verified);
    // The code row appears after the first successful send and goes away once the code is
    // accepted.
    _code->setVisible(_sent && !_verified);
    setButtonText(_checkButton, _busy && !_sending ? QStringLiteral("확인 중…") : QStringLiteral("확인"));
    _checkButton->setEnabled(!_busy);
    _infoIcon->setVisible(_verified);
    _infoRow->setVisible(!_info->text().isEmpty());
}

void EmailCodeBox::reset()
{
    _sent = false;
    _verified = false;
    _info->clear();
    _code->edit()->clear();
    _error->setText(std::nullopt);
    _refresh();
}

// Both actions: nothing while busy (the callers check); otherwise busy with the error cleared, and
// the failure's text once the action ends (each step only while the box is still shown).
void EmailCodeBox::_begin(bool sending)
{
    _busy = true;
    _sending = sending;
    _error->setText(std::nullopt);
    _refresh();
}

void EmailCodeBox::_end(std::exception_ptr failure)
{
    if (failure)
        _error->setError(failure);
    _busy = false;
    _refresh();
}

QCoro::Task<> EmailCodeBox::_send()
{
    if (_verified || _busy)
        co_return;
    _begin(true);
    // _begin() has refreshed with the old info text still in place, so the row is refreshed again
    // after clearing to hide it.
    _info->clear();
    _refresh();
    // Read before waiting: the field stays editable during the send, and the message below must
    // name the address that was used.
    const QString email = fieldValue(_email->edit());
    QPointer<EmailCodeBox> self(this);
    std::exception_ptr failure;
    try {
        co_await _auth->auth().sendCode(email, _purpose);
    } catch (...) {
        failure = std::current_exception();
    }
    // The box may be deleted during the wait. The failure is kept in a local until this test, so
    // no member is touched if the box is gone.
    if (!self)
        co_return;
    // A failed resend leaves _sent as it was, so the code row stays open for a code received
    // earlier.
    if (!failure) {
        _sent = true;
        _info->setText(email + QStringLiteral(" 으로 인증번호를 보냈습니다 (10분 안에 입력)"));
    }
    // _end() must come before the focus change, because its refresh makes the code row visible.
    _end(failure);
    if (!failure) {
        // The code goes where the user looks next.
        _code->edit()->clear();
        _code->edit()->setFocus();
    }
}

QCoro::Task<> EmailCodeBox::_check()
{
    if (_verified || !_sent || _busy)
        co_return;
    _begin(false);
    const QString email = fieldValue(_email->edit());
    const QString code = fieldValue(_code->edit());
    QPointer<EmailCodeBox> self(this);
    std::exception_ptr failure;
    try {
        co_await _auth->auth().checkCode(email, _purpose, code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        _verified = true;
        _info->setText(QStringLiteral("이메일 인증 완료"));
    }
    _end(failure);
    // Called last, when the box is already idle and marked verified, with the same address and
    // code that were checked, whatever the fields hold now.
    if (!failure && _callback)
        _callback(email, code);
}

} // namespace quillo::ui
