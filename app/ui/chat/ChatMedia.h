#pragma once

#include "shared/MediaRules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillo::ui {

// A picture of a message: every frame of an animation with its delay, or why it failed.
struct ChatPicture {
    enum class State { loading, ready, failed };
    State state = State::loading;
    QList<QImage> frames;
    QList<int> delaysMs;
    int totalMs = 0;
    QString error;          // the failure's text form, e.g. "HTTP 404"
    QElapsedTimer shownFor; // since it became ready, for the fade-in

    bool animated() const { return frames.size() > 1 && totalMs > 0; }
    // The frame to show `elapsedMs` into the animation.
    const QImage &frameAt(qint64 elapsedMs) const;
    // Pixels held by its frames.
    qint64 pixels() const;
};

// The photos and emoticons of the open chat screens: fetched once per address, decoded with all
// their frames on a worker thread, and kept while screens use them, up to a memory budget.
class ChatMedia : public QObject {
    Q_OBJECT

public:
    static constexpr int timeoutMs = 20000;
    static constexpr int fadeMs = 150;
    // Decoded pixels kept (4 bytes each); the pictures used longest ago go first.
    static constexpr qint64 budgetPixels = qint64(24) << 20;
    // Pictures kept whatever their size: those a screen shows at once.
    static constexpr int keptAlways = 12;

    explicit ChatMedia(QObject *parent = nullptr);
    ~ChatMedia() override;

    // The picture at `url` (its frames are shared, not copied); starts its download on first use.
    ChatPicture picture(const QString &url);
    bool has(const QString &url) const { return _pictures.contains(url); }
    // Decoded pixels held now.
    qint64 heldPixels() const { return _held; }
    // Downloads and decodes still running.
    int pending() const { return _pending; }

signals:
    void changed(const QString &url);

private:
    struct Entry {
        ChatPicture picture;
        quint64 used = 0;   // when picture() last asked, in calls
        quint64 ticket = 0; // the download whose result this entry waits for
    };

    void _finished(QNetworkReply *reply, const QString &url, quint64 ticket);
    void _decoded(const QString &url, quint64 ticket, ChatPicture decoded);
    void _trim(const QString &keep);

    QNetworkAccessManager *_network;
    QHash<QString, Entry> _pictures;
    quint64 _clock = 0;
    quint64 _tickets = 0;
    qint64 _held = 0;
    int _pending = 0;
    // Cleared when the screens' media go away: decodes still running stop between frames.
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
};

// The text shown in place of a picture that failed: its storage period passed (404) or it did not
// load.
QString photoErrorText(const QString &error, int days = shared::kMediaKeepDays,
                       const QString &what = QStringLiteral("사진"));

} // namespace quillo::ui
