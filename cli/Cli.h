#pragma once

#include "service/chat/ChatService.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <memory>

namespace quillo::cli {

// The commands of quillo-cli on one signed-in ChatService. run() yields the exit status.
class Cli : public QObject {
    Q_OBJECT

public:
    explicit Cli(QStringList arguments, QObject *parent = nullptr);
    ~Cli() override;

    QCoro::Task<int> run();

    static QString usage();

private:
    QCoro::Task<> _signIn();
    QCoro::Task<int> _command(QString name, QStringList args);
    QCoro::Task<service::Person> _person(QString kelId);
    service::ChatRoom _room(const QString &roomId) const;
    QCoro::Task<int> _watch();
    void _printNewMessages(const service::ChatRoom &room);

    QStringList _arguments;
    std::unique_ptr<service::ChatService> _chat;
    QSet<QString> _seen; // message ids already printed or present before `watch` started
};

} // namespace quillo::cli
