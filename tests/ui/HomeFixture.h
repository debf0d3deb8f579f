#pragma once

// Signed-in users of a real quillo-server, each with a ChatService of their own, and a window that
// shows one user's home screen.

#include "ServerProcess.h"

#include "CoroTest.h"
#include "service/AppAuth.h"
#include "service/AuthService.h"
#include "service/SecureStore.h"
#include "service/ServerStatus.h"
#include "service/chat/ChatService.h"
#include "ui/home/HomePage.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace quillo::test {

struct Account {
    QString kelId;
    QString name;
    std::unique_ptr<service::AppAuth> app;
    service::Session session;
    std::unique_ptr<service::ChatService> chat;

    const QString &id() const { return session.userId; }
};

class HomeServer {
public:
    bool start()
    {
        if (!_server.start())
            return false;
        _base = _server.baseUrl().toString();
        while (_base.endsWith(QLatin1Char('/')))
            _base.chop(1);
        service::ServerStatus::reset();
        service::ServerStatus::instance().setBaseUrl(_base);
        return true;
    }
    QByteArray output() { return _server.output(); }
    const QString &baseUrl() const { return _base; }

    // A new account through the sign-up functions, signed in and started.
    std::unique_ptr<Account> signUp(const QString &kelId, const QString &name, const QString &avatar = QStringLiteral("B01"))
    {
        return signUpAt(_base, _server.serverKey(), _server.dataDir() + QStringLiteral("/outbox"), kelId, name, avatar);
    }
    QString serverKey() const { return _server.serverKey(); }
    QString outbox() const { return _server.dataDir() + QStringLiteral("/outbox"); }

    static constexpr const char *password = "pass1234word";

    // The same against any running server whose mail goes to `outbox`.
    static std::unique_ptr<Account> signUpAt(const QString &base, const QString &key, const QString &outbox,
                                             const QString &kelId, const QString &name,
                                             const QString &avatar = QStringLiteral("B01"))
    {
        auto account = std::make_unique<Account>();
        account->kelId = kelId;
        account->name = name;
        account->app = runTask(service::AppAuth::open(std::make_shared<service::MemoryStore>(), base, key));
        service::AuthService &auth = account->app->auth();
        const QString email = kelId + QStringLiteral("@quillo-mail.kr");
        runTask(auth.sendCode(email, QStringLiteral("signup")));
        const QString code = _mailedCode(outbox, email);
        runTask(auth.checkCode(email, QStringLiteral("signup"), code));
        const service::SignupProfile profile{name, QDate(2000, 1, 15), QStringLiteral("KR"), avatar,
                                             QStringLiteral("#2F6BD8")};
        runTask(auth.signup(code, email, QString::fromLatin1(password), profile, QString(), kelId));
        // Signed in by password like a returning user: the session carries its refresh token.
        account->session = runTask(auth.login(kelId, QString::fromLatin1(password)));
        account->chat = std::make_unique<service::ChatService>(settingsFor(base, key));
        runTask(account->chat->start(account->session));
        return account;
    }

    // Signs an existing account in and starts its service.
    static std::unique_ptr<Account> signInAt(const QString &base, const QString &key, const QString &kelId)
    {
        auto account = std::make_unique<Account>();
        account->kelId = kelId;
        account->app = runTask(service::AppAuth::open(std::make_shared<service::MemoryStore>(), base, key));
        account->session = runTask(account->app->auth().login(kelId, QString::fromLatin1(password)));
        account->chat = std::make_unique<service::ChatService>(settingsFor(base, key));
        runTask(account->chat->start(account->session));
        account->name = account->chat->me().name;
        return account;
    }

    static service::ChatSettings settingsFor(const QString &base, const QString &key)
    {
        service::ChatSettings settings;
        settings.baseUrl = base;
        settings.serverKey = key;
        return settings;
    }

private:
    // The newest mail to the address holds the code.
    static QString _mailedCode(const QString &outboxPath, const QString &email)
    {
        const QDir outbox(outboxPath);
        const QFileInfoList mails = outbox.entryInfoList(QDir::Files, QDir::Time);
        for (const QFileInfo &info : mails) {
            QFile mail(info.filePath());
            mail.open(QIODevice::ReadOnly);
            const QString text = QString::fromUtf8(mail.readAll());
            // Sign-ups run one after another: the newest mail is ours when none names the address.
            if (!text.contains(email) && info != mails.first())
                continue;
            const auto match = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(text);
            if (match.hasMatch())
                return match.captured(1);
        }
        throw std::runtime_error("no mailed code");
    }

    ServerProcess _server;
    QString _base;
};

// A shown window whose one route is a user's home screen.
struct HomeWindow {
    QWidget window;
    ui::Navigator *root;
    ui::HomePage *home;

    HomeWindow(Account &account, QSize size = {1200, 800})
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator(&window);
        column->addWidget(root);
        home = new ui::HomePage(*account.chat, *account.app);
        root->push(home, false);
        window.resize(size);
        window.show();
    }
};

} // namespace quillo::test
