#pragma once

#include "ui/kit/Navigator.h"

#include <QJsonObject>

namespace quillo::service {
class ChatService;
}

namespace quillo::ui {

// "KR" 대한민국, "JP" 일본, "US" 미국, other codes as they are, "" as "-".
QString countryName(const QString &code);
// "2024년 3월 9일" in local time.
QString joinedDate(qint64 ms);

// "내 계정 정보": user ID, e-mail, country and joining date, asked from the server each time the
// page is built.
class AccountInfoPage : public Page {
    Q_OBJECT

public:
    explicit AccountInfoPage(service::ChatService &chat, QWidget *parent = nullptr);
    bool loaded() const { return _loaded; }

private:
    QCoro::Task<> _load();
    void _show(QWidget *content);

    service::ChatService &_chat;
    bool _loaded = false;
};

} // namespace quillo::ui
