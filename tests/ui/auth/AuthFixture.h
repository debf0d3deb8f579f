#pragma once

// What the sign-in screen tests share: a real quillo-server that the whole application is pointed
// at (through the same settings a build uses), its mail outbox, and accounts made directly
// through the service.

#include "ServerProcess.h"

#include "CoroTest.h"
#include "diagnostics/Diagnostics.h"
#include "service/AppAuth.h"
#include "service/AuthService.h"
#include "service/ServerStatus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

namespace quillo::test {

// Points the application's configuration at `server`.
inline void useServer(ServerProcess &server)
{
    QString base = server.baseUrl().toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    qputenv("QUILLO_SERVICE_URL", base.toUtf8());
    qputenv("QUILLO_SERVER_KEY", server.serverKey().toUtf8());
    service::ServerStatus::reset();
    service::ServerStatus::instance().setBaseUrl(base);
}

inline QString uniqueSuffix()
{
    return QString::number(QRandomGenerator::global()->bounded(100000, 999999));
}

inline QFileInfoList mails(const ServerProcess &server)
{
    return QDir(const_cast<ServerProcess &>(server).dataDir() + QStringLiteral("/outbox"))
        .entryInfoList(QDir::Files, QDir::Time);
}

inline QString newestMail(const ServerProcess &server)
{
    const QFileInfoList all = mails(server);
    if (all.isEmpty())
        return {};
    QFile mail(all.first().filePath());
    mail.open(QIODevice::ReadOnly);
    return QString::fromUtf8(mail.readAll());
}

// The six-digit code of the newest mail.
inline QString mailedCode(const ServerProcess &server)
{
    const auto match = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(newestMail(server));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("(no code)");
}

struct Account {
    QString kelId;
    QString email;
    QString password;
    QDate birth;
};

// A new account made through the service, as a finished sign-up leaves it.
inline Account makeAccount(ServerProcess &server, service::AuthService &auth, const QString &prefix)
{
    const QString suffix = uniqueSuffix();
    Account account{prefix + QStringLiteral("_") + suffix, prefix + suffix + QStringLiteral("@quillo-mail.kr"),
                    QStringLiteral("pass") + suffix, QDate(2001, 3, 9)};
    runTask(auth.checkId(account.kelId));
    runTask(auth.sendCode(account.email, QStringLiteral("signup")));
    const QString code = mailedCode(server);
    runTask(auth.checkCode(account.email, QStringLiteral("signup"), code));
    const service::SignupProfile profile{QStringLiteral("테스트"), account.birth, QStringLiteral("KR"),
                                         QStringLiteral("B01"), QStringLiteral("#2F6BD8")};
    runTask(auth.signup(code, account.email, account.password, profile, QString(), account.kelId));
    return account;
}

// Types into a field as a person does: focus, select all, then the keys.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(edit, ch.toLatin1());
        } else {
            // Hangul arrives through the input method, one committed syllable at a time.
            QInputMethodEvent event;
            event.setCommitString(QString(ch));
            QApplication::sendEvent(edit, &event);
        }
    }
}

inline void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The diagnostic log as text, for failure messages.
inline QByteArray logText()
{
    QStringList lines;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        lines << entry.where + QStringLiteral(": ") + entry.text;
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// Two clicks in quick succession, as a double click reaches a button.
inline void doubleClick(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseDClick(button, Qt::LeftButton, {}, button->rect().center());
}

inline int entriesAt(const QString &where)
{
    int count = 0;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        count += entry.where == where;
    return count;
}

} // namespace quillo::test
