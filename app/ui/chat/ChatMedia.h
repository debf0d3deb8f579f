#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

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
};

// The photos and emoticons of the open chat screens: fetched once per address, decoded with all
// their frames, and kept while screens use them.
class ChatMedia : public QObject {
    Q_OBJECT

public:
    static constexpr int timeoutMs = 20000;
    static constexpr int fadeMs = 150;

    explicit ChatMedia(QObject *parent = nullptr);

    // The picture at `url`; starts its download on first use.
    const ChatPicture &picture(const QString &url);
    bool has(const QString &url) const { return _pictures.contains(url); }

signals:
    void changed(const QString &url);

private:
    void _finished(QNetworkReply *reply, const QString &url);

    QNetworkAccessManager *_network;
    QHash<QString, ChatPicture> _pictures;
};

// The text shown in place of a picture that failed: its storage period passed (404) or it did not
// load.
QString photoErrorText(const QString &error, int days = 5, const QString &what = QStringLiteral("사진"));

} // namespace quillo::ui
