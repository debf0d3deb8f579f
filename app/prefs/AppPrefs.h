#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace quillo::prefs {

class SoundPlayer;

struct TextScale {
    double scale;
    QString label;
};

struct AlertSound {
    QString key;
    QString label;
};

// 0.9 "작게", 1.0 "보통", 1.15 "크게", 1.3 "아주 크게"
const QList<TextScale> &textScales();
// The entry of textScales() that `scale` is, none for any other value.
std::optional<double> knownTextScale(double scale);
// "ding" "띵동", "pop" "뽁", "sparkle" "반짝"
const QList<AlertSound> &alertSounds();

// The settings kept on this machine. Getters read the store every time; only the text scale and
// the two developer switches are pushed to listeners.
class AppPrefs : public QObject {
    Q_OBJECT

public:
    // Opens the per-user store and creates the process-wide instance.
    static QCoro::Task<> load();
    // Same, on an INI file of the caller's choice (tests, portable runs).
    static QCoro::Task<> load(const QString &iniPath);
    static AppPrefs &instance();
    static bool isLoaded();
    ~AppPrefs() override;

    double textScale() const { return _textScale; }
    bool devDetail() const { return _devDetail; }
    bool devDebug() const { return _devDebug; }

    // Only the scales of textScales(); any other value is ignored.
    QCoro::Task<> setTextScale(double scale);
    QCoro::Task<> setDevDetail(bool on);
    QCoro::Task<> setDevDebug(bool on);

    bool sound() const;
    bool notifyMessage() const;
    bool notifyFriend() const;
    bool vibrate() const;
    // Desktop switches, on when absent: closing the window hides it to the tray; notifications
    // show the message's text.
    bool trayOnClose() const;
    bool notifyPreview() const;
    // Rooms the user silenced ("mute." + room id): no notification and no sound.
    bool isMuted(const QString &roomId) const;
    QCoro::Task<> setMuted(const QString &roomId, bool on);
    QString soundName() const;
    // Newest messages per room that the local history keeps ("history_keep", 5,000 when absent).
    int historyKeep() const;
    QCoro::Task<> setSoundName(const QString &name);
    QCoro::Task<> setBool(const QString &key, bool on);

    QJsonArray diagLog() const;
    QCoro::Task<> saveDiagLog(const QJsonArray &log);

    QSet<QString> hiddenIn(const QString &roomId) const;
    QCoro::Task<> hide(const QString &roomId, const QString &messageId);

    // Alerts closer together than this make one sound.
    static constexpr int alertBurstMs = 1500;

    // Drafts an earlier version kept here per signed-in user (room id → text), removed from the
    // store as they are handed over: they now live encrypted with the user's history.
    QHash<QString, QString> takeDrafts(const QString &userId);

    // A new message (false) or a friend request (true): plays the alert sound when the user's
    // switches allow it and the message's room (when given) is not muted. A burst of alerts plays
    // one sound. Returns at once.
    void alert(bool friendRequest, const QString &roomId = {});
    // Plays `name`, or the chosen alert sound. Never fails.
    QCoro::Task<> playSound(std::optional<QString> name = std::nullopt);
    // The one player of the alert sounds, made on first use.
    SoundPlayer &soundPlayer();

signals:
    void textScaleChanged(double scale);
    void devDetailChanged(bool on);
    void devDebugChanged(bool on);

private:
    explicit AppPrefs(std::unique_ptr<QSettings> store);
    static void _install(std::unique_ptr<QSettings> store);
    bool _flag(const QString &key) const;
    void _write(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> _store;
    double _textScale = 1.0;
    bool _devDetail = false;
    bool _devDebug = false;
    std::unique_ptr<SoundPlayer> _player;
    QElapsedTimer _lastAlertSound;
};

} // namespace quillo::prefs
