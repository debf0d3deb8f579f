#pragma once

#include "ui/kit/Navigator.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

namespace quillo::service {
class AppAuth;
}

namespace quillo::ui {

class ErrorLine;
class FormField;

// Has the server mail the user ID to a registered e-mail address.
class FindIdPage : public Page {
    Q_OBJECT

public:
    explicit FindIdPage(service::AppAuth *auth, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    FormField *emailField() const { return _email; }
    QPushButton *sendButton() const { return _sendButton; }
    ErrorLine *errorLine() const { return _error; }
    // The panel shown after a successful send, and its text.
    QWidget *sentPanel() const { return _panel; }
    QString sentText() const;
    const std::optional<QString> &sentFor() const { return _sentFor; }

    QCoro::Task<> _send();

private:
    void _refresh();

    service::AppAuth *_auth;
    FormField *_email;
    QPushButton *_sendButton;
    QWidget *_panel;
    QLabel *_panelText;
    ErrorLine *_error;
    std::optional<QString> _sentFor;
    bool _busy = false;
};

} // namespace quillo::ui
