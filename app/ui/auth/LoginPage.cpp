/*
 * Shows the sign-in form and runs the login call behind it. Enter in the password field and a
 * click on the button both start _login as a detached coroutine, which reads the fields, marks the
 * page busy, waits for the session and hands it to enterHome. A failure ends up in the error line,
 * and the three links below open the sign-up, find-ID and password reset pages with the same
 * AppAuth.
 */
#include "LoginPage.h"

#include "FindIdPage.h"
#include "FormParts.h"
#include "ResetPasswordPage.h"
#include "SignupPage.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Views.h"
#include "ui/start/EnterHome.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

LoginPage::LoginPage(service::AppAuth *auth, std::optional<QString> message, QWidget *parent)
    : Page(QStringLiteral("로그인"), parent)
    , _auth(auth)
{
    setTitleBarVisible(false);
    auto *form = new FormScroll({24, 32, 24, 24});
    QVBoxLayout *column = form->column();

    column->addWidget(new AngelLogo(240), 0, Qt::AlignHCenter);

    _id = new FormField(QStringLiteral("아이디 또는 이메일"), QStringLiteral("@가 없으면 아이디로 로그인합니다"),
                        FormField::Kind::email);
    _id->edit()->setObjectName(QStringLiteral("loginId"));
    column->addWidget(_id);

    _password = new FormField(QStringLiteral("비밀번호"), {}, FormField::Kind::secret);
    _password->edit()->setObjectName(QStringLiteral("loginPassword"));
    column->addWidget(_password);
    // Enter in the ID field moves on to the password, as desktop forms do.
    connect(_id, &FormField::submitted, this, [this] { _password->edit()->setFocus(); });
    connect(_password, &FormField::submitted, this, [this] { diagnostics::runDetached(_login()); });

    column->addSpacing(8);
    _submit = formButton(QStringLiteral("로그인"), ButtonKind::filled);
    _submit->setObjectName(QStringLiteral("loginSubmit"));
    connect(_submit, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_login()); });
    column->addWidget(_submit);

    _error = new ErrorLine;
    // A caller can open the page with a message already showing; without one the line starts out
    // empty.
    _error->setText(message);
    column->addWidget(_error);

    auto *links = new QWidget;
    auto *row = new QHBoxLayout(links);
    row->setContentsMargins(0, 12, 0, 0);
    auto *signup = formButton(QStringLiteral("회원가입"), ButtonKind::text);
    auto *findId = formButton(QStringLiteral("아이디 찾기"), ButtonKind::text);
    auto *reset = formButton(QStringLiteral("비밀번호 찾기"), ButtonKind::text);
    for (QPushButton *link : {signup, findId, reset}) {
        link->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(link);
    }
    column->addWidget(links);
    connect(signup, &QPushButton::clicked, this, [this, signup] {
        diagnostics::runDetached(openPage(signup, new SignupPage(_auth)));
    });
    connect(findId, &QPushButton::clicked, this, &LoginPage::_findId);
    connect(reset, &QPushButton::clicked, this, [this, reset] {
        diagnostics::runDetached(openPage(reset, new ResetPasswordPage(_auth)));
    });
    setBody(form);
}

void LoginPage::_findId()
{
    diagnostics::runDetached(openPage(this, new FindIdPage(_auth)));
}

void LoginPage::_setBusy(bool busy)
{
    _busy = busy;
    _submit->setEnabled(!busy);
    setButtonText(_submit, busy ? QStringLiteral("로그인 중…") : QStringLiteral("로그인"));
}

QCoro::Task<> LoginPage::_login()
{
    // The ID loses blanks at both ends through fieldValue, while the password is taken exactly as
    // typed, since a blank may be part of it.
    const QString id = fieldValue(_id->edit());
    const QString password = _password->text();
    // Enter in the password field gets here even while the button is disabled, so a second attempt
    // during a running one has to be stopped here.
    if (_busy || id.isEmpty() || password.isEmpty())
        co_return;
    _setBusy(true);
    _error->setText(std::nullopt);
    // The page can be destroyed while the coroutine waits. The guarded pointer tells so
    // afterwards, and the local copy of auth spares reading a member of a page that may be gone.
    QPointer<LoginPage> self(this);
    service::AppAuth *auth = _auth;
    std::exception_ptr failure;
    try {
        const service::Session session = co_await auth->auth().login(id, password);
        if (self)
            co_await enterHome(self, auth, session);
    } catch (...) {
        failure = std::current_exception();
    }
    // This test comes before the error line or the busy state is touched, because both belong to
    // the page.
    if (!self)
        co_return;
    if (failure)
        _error->setError(failure);
    _setBusy(false);
}

} // namespace quillo::ui
