/*
 * Asks for an e-mail address, has the service send the user ID there and then shows a panel
 * confirming it. Both the button and the Enter key lead to _send(), which checks the input, waits
 * for the service and stores either an error or the address in _sentFor. _refresh() draws the
 * button and panel from _busy and _sentFor, so it must run after either changes. The panel leads
 * on to closing the page or to the password reset page.
 */
#include "FindIdPage.h"

#include "FormParts.h"
#include "ResetPasswordPage.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "service/ServerError.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Views.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// A framed panel with an accent gold border and rounded corners.
class GoldFrame : public QFrame {
public:
    GoldFrame()
    {
        setObjectName(QStringLiteral("goldFrame"));
        // The selector names this one object, so the border doesn't spread to the labels inside
        // the frame.
        setStyleSheet(QStringLiteral("#goldFrame { border: 1px solid %1; border-radius: 12px; }")
                          .arg(theme::gold.name()));
    }
};

} // namespace

FindIdPage::FindIdPage(service::AppAuth *auth, QWidget *parent)
    : Page(QStringLiteral("아이디 찾기"), parent)
    , _auth(auth)
{
    auto *form = new FormScroll;
    QVBoxLayout *column = form->column();
    column->addWidget(formText(QStringLiteral("가입할 때 인증한 이메일을 입력하면 그 이메일로 사용자ID를 보내 드립니다")));

    _email = new FormField(QStringLiteral("이메일"), {}, FormField::Kind::email);
    _email->edit()->setObjectName(QStringLiteral("findIdEmail"));
    connect(_email, &FormField::submitted, this, [this] { diagnostics::runDetached(_send()); });
    column->addWidget(_email);

    column->addSpacing(8);
    _sendButton = formButton(QStringLiteral("아이디 받기"), ButtonKind::filled);
    _sendButton->setObjectName(QStringLiteral("findIdSend"));
    connect(_sendButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_send()); });
    column->addWidget(_sendButton);

    _panel = new QWidget;
    auto *panelColumn = new QVBoxLayout(_panel);
    panelColumn->setContentsMargins(0, 16, 0, 0);
    auto *frame = new GoldFrame;
    auto *frameColumn = new QVBoxLayout(frame);
    frameColumn->setContentsMargins(16, 16, 16, 16);
    frameColumn->setSpacing(8);
    frameColumn->addWidget(iconLabel(Icon::mailRead, theme::gold, 36), 0, Qt::AlignHCenter);
    _panelText = formText({});
    _panelText->setAlignment(Qt::AlignCenter);
    // This label will contain the address as typed, which must not be read as markup.
    _panelText->setTextFormat(Qt::PlainText);
    frameColumn->addWidget(_panelText);
    QLabel *note = formText(QStringLiteral("메일이 오지 않으면 스팸함을 확인하거나, 1분 뒤 다시 보내 주세요."), 12, true);
    note->setAlignment(Qt::AlignCenter);
    frameColumn->addWidget(note);
    panelColumn->addWidget(frame);
    auto *back = formButton(QStringLiteral("로그인 화면으로"), ButtonKind::outlined);
    connect(back, &QPushButton::clicked, this, [this] { finish(); });
    panelColumn->addSpacing(8);
    panelColumn->addWidget(back);
    auto *reset = formButton(QStringLiteral("비밀번호도 잊었어요"), ButtonKind::text);
    connect(reset, &QPushButton::clicked, this, [this] {
        if (!_canTap(this))
            return;
        // Without a navigator the tap does nothing. The reset page takes this page's place instead
        // of opening above it.
        if (Navigator *nav = navigator())
            diagnostics::runDetached(nav->replace(new ResetPasswordPage(_auth)));
    });
    panelColumn->addWidget(reset);
    column->addWidget(_panel);

    _error = new ErrorLine;
    column->addWidget(_error);
    setBody(form);
    _refresh();
}

QString FindIdPage::sentText() const
{
    // Empty until a send has succeeded, because _refresh() fills the text only when _sentFor is
    // set.
    return _panelText->text();
}

void FindIdPage::_refresh()
{
    _sendButton->setEnabled(!_busy);
    // Three states: sending, sent at least once, and not yet sent. Busy wins over the others, so a
    // resend also shows the progress text.
    setButtonText(_sendButton, _busy      ? QStringLiteral("보내는 중…")
                         : _sentFor ? QStringLiteral("다시 보내기")
                                    : QStringLiteral("아이디 받기"));
    _panel->setVisible(_sentFor.has_value());
    if (_sentFor)
        _panelText->setText(*_sentFor + QStringLiteral(" 로 가입되어 있으면\n사용자ID를 메일로 보냈습니다"));
}

QCoro::Task<> FindIdPage::_send()
{
    if (_busy)
        co_return;
    const QString address = fieldValue(_email->edit());
    // Only the presence of an @ is tested here, before the page turns busy, so input such as "kim"
    // gets its message without a request.
    if (!address.contains(QLatin1Char('@'))) {
        _error->setText(service::tableMessage(QStringLiteral("BAD_EMAIL")));
        co_return;
    }
    // Focus is dropped only if it sits inside this page; a widget elsewhere keeps it.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    _busy = true;
    _error->setText(std::nullopt);
    _refresh();
    // The page can be closed while the request runs. The guarded pointer turns null then, and the
    // coroutine ends without touching members.
    QPointer<FindIdPage> self(this);
    std::exception_ptr failure;
    try {
        co_await _auth->auth().sendId(address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _error->setError(failure);
    else
        _sentFor = address;
    _busy = false;
    _refresh();
}

} // namespace quillo::ui
