#pragma once

#include "ui/kit/Navigator.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quillo::service {
class AppAuth;
}

namespace quillo::ui {

// The first screen: resumes the stored session without user action, opens the login screen
// without one, and waits for the service when it cannot be reached, retrying by itself once the
// server status turns healthy.
class StartPage : public Page {
    Q_OBJECT

public:
    explicit StartPage(QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString> &waitText() const { return _waitText; }
    service::AppAuth *auth() const { return _auth; }
    // The waiting screen's buttons: none until the service was found unreachable.
    QPushButton *retryButton() const { return _retry; }
    QPushButton *loginButton() const { return _toLoginButton; }
    // How many start attempts have begun (tests and the developer page).
    int attempts() const { return _attempts; }

    QCoro::Task<> _start();
    // Home on the stored session and the stored rooms while the service is unreachable; false when
    // this machine keeps no rooms of the stored user.
    QCoro::Task<bool> _enterOffline();
    void _waitForServer(const QString &text);
    void _toLogin(std::optional<QString> message = std::nullopt);

private:
    void _refresh();
    void _buildWaiting();

    service::AppAuth *_auth = nullptr;
    std::optional<QString> _waitText;
    bool _busy = false;
    bool _subscribed = false;
    int _attempts = 0;

    QStackedWidget *_layouts;
    QLabel *_text = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_toLoginButton = nullptr;
};

} // namespace quillo::ui
