#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running Quillo per user. The first process listens on a local socket in the user's runtime
// folder; a later start hands it the one message it understands and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim { first, handedOver, failed };

    // The message a second start sends; anything else is dropped.
    static const QByteArray activateMessage;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's path: $XDG_RUNTIME_DIR/quillo-instance, or a per-user name in the temp folder.
    static QString socketPath();

    // Becomes the listening instance, or asks the running one to show itself. A socket left by a
    // crashed run is removed and taken over.
    Claim claim();

signals:
    // A second start asked the running one to show its window.
    void activated();

private:
    void _accept();
    bool _handOver();

    QLocalServer _server;
};
