/*
 * Offers a text for copying or mailing in a modal dialog. The coroutine builds the content,
 * connects the three buttons and then waits for the dialog's result. Each button closes the
 * dialog, with "copy", "mail" or an empty result, and only "copy" leads to a toast afterwards.
 */
#include "ShareText.h"

#include "ui/kit/Overlay.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillo::ui {

// Percent-encoding keeps reserved characters from being read as part of the address: subject "a&b"
// and body "c d" give "mailto:?subject=a%26b&body=c%20d". Other scripts become encoded UTF-8, so
// the result is plain ASCII.
QString mailtoUrl(const QString &subject, const QString &body)
{
    return QStringLiteral("mailto:?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject))
           + QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

QCoro::Task<> shareText(QWidget *context, QString subject, QString text)
{
    QPointer<QWidget> view(context);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *heading = new QLabel(subject.isEmpty() ? QStringLiteral("다른 앱으로 보내기") : subject, content);
    // Plain text keeps a subject that contains tags from being rendered as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    setUnitFont(heading, 18, QFont::Bold);
    column->addWidget(heading);
    auto *body = new QPlainTextEdit(text, content);
    body->setObjectName(QStringLiteral("shareText"));
    body->setAccessibleName(QStringLiteral("보낼 내용"));
    body->setReadOnly(true);
    body->setMinimumHeight(120);
    body->setMaximumHeight(260);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("닫기"), content);
    setButtonKind(close, ButtonKind::text);
    auto *mail = new QPushButton(QStringLiteral("메일로 보내기"), content);
    setButtonKind(mail, ButtonKind::outlined);
    auto *copy = new QPushButton(QStringLiteral("복사"), content);
    copy->setObjectName(QStringLiteral("copy"));
    setButtonKind(copy, ButtonKind::filled);
    for (QPushButton *button : {close, mail, copy}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    auto *dialog = new Dialog(context, content);
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    QObject::connect(mail, &QPushButton::clicked, dialog, [dialog, subject, text] {
        // The address is already encoded, so it is parsed as such; the Latin-1 conversion loses
        // nothing.
        QDesktopServices::openUrl(QUrl::fromEncoded(mailtoUrl(subject, text).toLatin1()));
        dialog->finish(QStringLiteral("mail"));
    });
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, text] {
        QApplication::clipboard()->setText(text);
        dialog->finish(QStringLiteral("copy"));
    });
    const QVariant how = co_await dialog->result();
    // `context` may have been destroyed during the wait, hence the guarded pointer. A dismissed
    // dialog yields an empty string here and shows no toast.
    if (view && how.toString() == QLatin1String("copy"))
        toast(view, QStringLiteral("복사했습니다"));
}

} // namespace quillo::ui
