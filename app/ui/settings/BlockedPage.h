#pragma once

#include "ui/kit/Navigator.h"

#include <QSet>

class QPushButton;
class QVBoxLayout;

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// "차단한 사용자": every blocked person with "차단 해제". Several unblockings may run at once.
class BlockedPage : public Page {
    Q_OBJECT

public:
    explicit BlockedPage(service::ChatService &chat, QWidget *parent = nullptr);

    // The "차단 해제" button of a person, or none.
    QPushButton *unblockButton(const QString &userId) const;
    void refresh();

    QCoro::Task<> _unblock(QString userId, QString name);

private:
    service::ChatService &_chat;
    QSet<QString> _underWay;
    QWidget *_content = nullptr;
};

} // namespace quillo::ui
