/*
 * Lets the user write an inquiry and sends it through the chat service together with the version
 * text. Each edit cuts the text to the upper limit and runs _sync, which turns the title bar
 * action on or off. The action calls _sendNow, which checks the lower limit again and starts
 * _sending; that closes the page on success, or shows the error and keeps the text for another
 * try.
 */
#include "InquiryPage.h"

#include "diagnostics/Async.h"
#include "service/chat/ChatService.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

InquiryPage::InquiryPage(service::ChatService &chat, QString versionText, QWidget *parent)
    : Page(QStringLiteral("문의하기"), parent)
    , _chat(chat)
    , _version(std::move(versionText))
{
    _send = new BarAction(QStringLiteral("보내기"), [this] { _sendNow(); });
    _send->setAccessibleName(QStringLiteral("보내기"));
    addBarAction(_send);

    auto *form = new FormScroll(QMargins(16, 8, 16, 32));
    auto *column = form->column();
    column->setSpacing(12);
    column->addWidget(settingsText(QStringLiteral("불편한 점, 고장, 제안을 적어 주세요. 앱 버전이 함께 전달됩니다."), 14, true));
    _input = new QPlainTextEdit;
    _input->setObjectName(QStringLiteral("inquiry"));
    _input->setAccessibleName(QStringLiteral("문의 내용"));
    _input->setPlaceholderText(QStringLiteral("문의 내용 (5자 이상)"));
    setUnitFont(_input, 15);
    // Between 8 and 14 lines of the chosen font plus 20 for the frame: with a line spacing of 20,
    // from 180 to 300.
    const int line = _input->fontMetrics().lineSpacing();
    _input->setMinimumHeight(8 * line + 20);
    _input->setMaximumHeight(14 * line + 20);
    connect(_input, &QPlainTextEdit::textChanged, this, [this] {
        // The limit in characters as the user typed them; longer pasted text is cut.
        if (_input->toPlainText().size() > maxLength) {
            // setPlainText emits textChanged again, but the nested run finds exactly maxLength and
            // only syncs. It also puts the cursor at the start and drops the undo history, so the
            // cursor is moved to the end of the cut text: 1200 pasted characters leave 1000, with
            // the cursor at 1000.
            QTextCursor cursor = _input->textCursor();
            _input->setPlainText(_input->toPlainText().left(maxLength));
            cursor.setPosition(maxLength);
            _input->setTextCursor(cursor);
        }
        _sync();
    });
    column->addWidget(_input);
    _error = new ErrorLine;
    column->addWidget(_error);
    column->addStretch(1);
    setBody(form);
    _sync();
}

QString InquiryPage::errorText() const
{
    return _error->text();
}

void InquiryPage::_sync()
{
    _send->setText(_busy ? QStringLiteral("보내는 중…") : QStringLiteral("보내기"));
    _send->setAccessibleName(_send->text());
    // Only the check is trimmed: "  hello  " counts as 5 and may be sent, and _sending passes it
    // on with its spaces.
    _send->setEnabled(!_busy && _input->toPlainText().trimmed().size() >= minLength);
}

void InquiryPage::_sendNow()
{
    if (_busy || _input->toPlainText().trimmed().size() < minLength)
        return;
    diagnostics::runDetached(_sending());
}

QCoro::Task<> InquiryPage::_sending()
{
    // The page may be closed while the request runs; self tells whether it can still be touched.
    QPointer<InquiryPage> self(this);
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _busy = true;
    _sync();
    _error->setText(std::nullopt);
    try {
        auto sending = _chat.sendInquiry(_input->toPlainText(), _version);
        co_await std::move(sending);
        if (self) {
            toast(self, QStringLiteral("문의를 보냈습니다. 확인 후 답변드리겠습니다"));
            self->_busy = false;
            self->finish();
        }
        // Success ends here, so the tail below runs only after a failure and makes the action
        // usable again.
        co_return;
    } catch (...) {
        if (self)
            self->_error->setError(std::current_exception());
    }
    if (self) {
        self->_busy = false;
        self->_sync();
    }
}

} // namespace quillo::ui
