/*
 * Asks the server for the account details and shows them as rows of label and value. The
 * constructor puts up a spinner and starts `_load`, which later swaps the body for either the form
 * or an error text. `_loaded` turns true on success alone, so a failed page can be told from a
 * finished one.
 */
#include "AccountInfoPage.h"

#include "diagnostics/Async.h"
#include "service/ErrorText.h"
#include "service/chat/ChatService.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"

#include <QDateTime>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::ui {

// The comparison is exact, so a lower-case "kr" comes back as "kr".
QString countryName(const QString &code)
{
    if (code == QLatin1String("KR"))
        return QStringLiteral("대한민국");
    if (code == QLatin1String("JP"))
        return QStringLiteral("일본");
    if (code == QLatin1String("US"))
        return QStringLiteral("미국");
    return code.isEmpty() ? QStringLiteral("-") : code;
}

QString joinedDate(qint64 ms)
{
    // The calendar day depends on the device's time zone: 1709942400000 is midnight UTC on 9 March
    // 2024, so it gives the 9th in Seoul and the 8th in New York.
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    return QStringLiteral("%1년 %2월 %3일").arg(date.year()).arg(date.month()).arg(date.day());
}

AccountInfoPage::AccountInfoPage(service::ChatService &chat, QWidget *parent)
    : Page(QStringLiteral("내 계정 정보"), parent)
    , _chat(chat)
{
    auto *waiting = new QWidget;
    auto *column = new QVBoxLayout(waiting);
    column->addWidget(new Spinner(32, 3, waiting), 0, Qt::AlignCenter);
    setBody(waiting);
    // Started after the spinner is in place, because the coroutine runs at once up to its first
    // wait and its result must be the last body set.
    diagnostics::runDetached(_load());
}

void AccountInfoPage::_show(QWidget *content)
{
    setBody(content);
}

QCoro::Task<> AccountInfoPage::_load()
{
    QPointer<AccountInfoPage> self(this);
    QJsonObject info;
    try {
        auto asking = _chat.accountInfo();
        info = co_await std::move(asking);
    } catch (...) {
        // The page may have been closed during the request; then there is nowhere to show the
        // error.
        if (!self)
            co_return;
        auto *failed = new QWidget;
        auto *column = new QVBoxLayout(failed);
        column->setContentsMargins(24, 24, 24, 24);
        auto *text = settingsText(service::errorText(std::current_exception()), 15, false, failed);
        text->setObjectName(QStringLiteral("error"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignCenter);
        self->_show(failed);
        co_return;
    }
    if (!self)
        co_return;
    auto *form = new FormScroll(QMargins(24, 8, 24, 32));
    QString kelId = info.value(QStringLiteral("kelId")).toString();
    // An answer without an ID falls back to the username the chat service already holds.
    if (kelId.isEmpty())
        kelId = _chat.me().username;
    const QString email = info.value(QStringLiteral("email")).toString();
    form->column()->addWidget(valueRow(QStringLiteral("사용자ID"), kelId));
    form->column()->addWidget(valueRow(QStringLiteral("이메일"), email.isEmpty() ? QStringLiteral("-") : email));
    form->column()->addWidget(valueRow(QStringLiteral("국가"), countryName(info.value(QStringLiteral("country")).toString())));
    // JSON numbers arrive as doubles, which hold millisecond times exactly, so the cast to qint64
    // loses nothing.
    form->column()->addWidget(valueRow(QStringLiteral("가입일"), joinedDate(qint64(info.value(QStringLiteral("joinedMs")).toDouble(0)))));
    form->column()->addSpacing(16);
    form->column()->addWidget(settingsText(
        QStringLiteral("사용자ID와 이메일은 바꿀 수 없습니다. 닉네임·캐릭터·상태 메시지는 프로필 탭에서 바꿉니다."), 13, true));
    form->column()->addStretch(1);
    _loaded = true;
    _show(form);
}

} // namespace quillo::ui
