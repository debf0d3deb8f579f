#pragma once

#include "shared/MediaRules.h"

#include <QByteArray>
#include <QString>

namespace quillo::service {

// Settings of one ChatService. The defaults are the product's; tests shorten the times.
struct ChatSettings {
    // Service base URL with scheme and no trailing slash; the realtime URL is derived from it.
    QString baseUrl;
    QString serverKey;

    int restTimeoutMs = 10000;
    int refreshTimeoutMs = 10000;
    int realtimeTimeoutMs = 8000;
    int checkIntervalMs = 15000;
    int waitConnectedMs = 10000;
    // The session is refreshed this long before it expires.
    int refreshAheadSeconds = 60;
    // Reconnect waits: first, doubled while below `backoffDoubleBelowMs`, then `backoffMaxMs`.
    int backoffFirstMs = 1000;
    int backoffDoubleBelowMs = 16000;
    int backoffMaxMs = 30000;

    int historyLimit = 100;
    // Folder of the per-account history store and the key it is encrypted with (32 bytes, kept
    // in the secure store); without either: no store, the service alone.
    QString historyFolder;
    QByteArray historyKey;
    // Newest messages the store keeps per room.
    int historyKeep = 5000;
    // Rooms whose join, history and state load at the same time during a sync.
    int syncWindow = 6;
    int friendPageLimit = 100;
    qint64 maxFileBytes = shared::kFileMaxBytes;

    // The configured service (QUILLO_SERVICE_URL, QUILLO_SERVER_KEY), the history store in the
    // user's data folder and its size from the preferences.
    static ChatSettings configured();
    // "<data folder>/history"
    static QString defaultHistoryFolder();
    // "ws://…/ws" or "wss://…/ws"
    QString realtimeUrl() const;
};

} // namespace quillo::service
