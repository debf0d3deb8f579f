#include "AppPrefs.h"

#include "diagnostics/Async.h"
#include "prefs/SoundPlayer.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quillo::prefs {

namespace {

const QString kTextScale = QStringLiteral("text_scale");
const QString kDevDetail = QStringLiteral("dev_detail");
const QString kDevDebug = QStringLiteral("dev_debug");
const QString kDiagLog = QStringLiteral("diag_log");
const QString kSound = QStringLiteral("sound");
const QString kSoundName = QStringLiteral("sound_name");
const QString kNotifyMessage = QStringLiteral("notify_message");
const QString kNotifyFriend = QStringLiteral("notify_friend");
const QString kVibrate = QStringLiteral("vibrate");
const QString kHiddenPrefix = QStringLiteral("hidden.");
const QString kTrayOnClose = QStringLiteral("tray_on_close");
const QString kNotifyPreview = QStringLiteral("notify_preview");
const QString kMutedPrefix = QStringLiteral("mute.");
const QString kDrafts = QStringLiteral("drafts");
const QString kHistoryKeep = QStringLiteral("history_keep");

// Ids come from the server: percent-encoded so that no separator can reach into another group.
QString draftGroup(const QString &userId)
{
    return kDrafts + QLatin1Char('/') + QString::fromLatin1(userId.toUtf8().toPercentEncoding());
}

QString draftKey(const QString &userId, const QString &roomId)
{
    return draftGroup(userId) + QLatin1Char('/') + QString::fromLatin1(roomId.toUtf8().toPercentEncoding());
}

std::unique_ptr<AppPrefs> &slot()
{
    static std::unique_ptr<AppPrefs> prefs;
    return prefs;
}

} // namespace

const QList<TextScale> &textScales()
{
    static const QList<TextScale> scales = {
        {0.9, QStringLiteral("작게")},
        {1.0, QStringLiteral("보통")},
        {1.15, QStringLiteral("크게")},
        {1.3, QStringLiteral("아주 크게")},
    };
    return scales;
}

const QList<AlertSound> &alertSounds()
{
    static const QList<AlertSound> sounds = {
        {QStringLiteral("ding"), QStringLiteral("띵동")},
        {QStringLiteral("pop"), QStringLiteral("뽁")},
        {QStringLiteral("sparkle"), QStringLiteral("반짝")},
    };
    return sounds;
}

QCoro::Task<> AppPrefs::load()
{
    _install(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QStringLiteral("Quillo"), QStringLiteral("Quillo")));
    co_return;
}

QCoro::Task<> AppPrefs::load(const QString &iniPath)
{
    _install(std::make_unique<QSettings>(iniPath, QSettings::IniFormat));
    co_return;
}

void AppPrefs::_install(std::unique_ptr<QSettings> store)
{
    slot().reset(new AppPrefs(std::move(store)));
}

AppPrefs &AppPrefs::instance()
{
    Q_ASSERT_X(slot(), "AppPrefs::instance", "AppPrefs::load has not run");
    return *slot();
}

bool AppPrefs::isLoaded()
{
    return slot() != nullptr;
}

AppPrefs::AppPrefs(std::unique_ptr<QSettings> store)
    : _store(std::move(store))
{
    _textScale = _store->value(kTextScale, 1.0).toDouble();
    _devDetail = _store->value(kDevDetail, false).toBool();
    _devDebug = _store->value(kDevDebug, false).toBool();
}

AppPrefs::~AppPrefs() = default;

void AppPrefs::_write(const QString &key, const QVariant &value)
{
    _store->setValue(key, value);
    _store->sync();
}

bool AppPrefs::_flag(const QString &key) const
{
    return _store->value(key, true).toBool();
}

QCoro::Task<> AppPrefs::setTextScale(double scale)
{
    _textScale = scale;
    emit textScaleChanged(scale);
    _write(kTextScale, scale);
    co_return;
}

QCoro::Task<> AppPrefs::setDevDetail(bool on)
{
    _devDetail = on;
    emit devDetailChanged(on);
    _write(kDevDetail, on);
    co_return;
}

QCoro::Task<> AppPrefs::setDevDebug(bool on)
{
    _devDebug = on;
    emit devDebugChanged(on);
    _write(kDevDebug, on);
    co_return;
}

bool AppPrefs::sound() const { return _flag(kSound); }
bool AppPrefs::notifyMessage() const { return _flag(kNotifyMessage); }
bool AppPrefs::notifyFriend() const { return _flag(kNotifyFriend); }
bool AppPrefs::vibrate() const { return _flag(kVibrate); }
bool AppPrefs::trayOnClose() const { return _flag(kTrayOnClose); }
bool AppPrefs::notifyPreview() const { return _flag(kNotifyPreview); }

int AppPrefs::historyKeep() const
{
    bool ok = false;
    const int keep = _store->value(kHistoryKeep, 5000).toInt(&ok);
    return ok && keep > 0 ? keep : 5000;
}

bool AppPrefs::isMuted(const QString &roomId) const
{
    return !roomId.isEmpty() && _store->value(kMutedPrefix + roomId, false).toBool();
}

QCoro::Task<> AppPrefs::setMuted(const QString &roomId, bool on)
{
    if (roomId.isEmpty())
        co_return;
    // Only muted rooms are stored, so the store does not fill with every room ever seen.
    if (on)
        _write(kMutedPrefix + roomId, true);
    else
        _store->remove(kMutedPrefix + roomId);
    co_return;
}

QString AppPrefs::soundName() const
{
    const QString stored = _store->value(kSoundName).toString();
    for (const AlertSound &sound : alertSounds()) {
        if (sound.key == stored)
            return stored;
    }
    return QStringLiteral("ding");
}

QCoro::Task<> AppPrefs::setSoundName(const QString &name)
{
    _write(kSoundName, name);
    co_return;
}

QCoro::Task<> AppPrefs::setBool(const QString &key, bool on)
{
    _write(key, on);
    co_return;
}

QJsonArray AppPrefs::diagLog() const
{
    const QByteArray text = _store->value(kDiagLog, QStringLiteral("[]")).toString().toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    const QJsonArray log = doc.array();
    for (const QJsonValue &element : log) {
        if (!element.isObject())
            return {};
    }
    return log;
}

QCoro::Task<> AppPrefs::saveDiagLog(const QJsonArray &log)
{
    _write(kDiagLog, QString::fromUtf8(QJsonDocument(log).toJson(QJsonDocument::Compact)));
    co_return;
}

QSet<QString> AppPrefs::hiddenIn(const QString &roomId) const
{
    const QStringList ids = _store->value(kHiddenPrefix + roomId).toStringList();
    return QSet<QString>(ids.begin(), ids.end());
}

QCoro::Task<> AppPrefs::hide(const QString &roomId, const QString &messageId)
{
    QSet<QString> ids = hiddenIn(roomId);
    ids.insert(messageId);
    QStringList list(ids.begin(), ids.end());
    list.sort();
    _write(kHiddenPrefix + roomId, list);
    co_return;
}

QString AppPrefs::draft(const QString &userId, const QString &roomId) const
{
    if (userId.isEmpty() || roomId.isEmpty())
        return {};
    return _store->value(draftKey(userId, roomId)).toString();
}

void AppPrefs::setDraft(const QString &userId, const QString &roomId, const QString &text)
{
    if (userId.isEmpty() || roomId.isEmpty())
        return;
    const QString key = draftKey(userId, roomId);
    const bool blank = text.trimmed().isEmpty();
    if (blank ? !_store->contains(key) : _store->value(key).toString() == text)
        return;
    if (blank)
        _store->remove(key);
    else
        _store->setValue(key, text);
    _store->sync();
    emit draftChanged(userId, roomId);
}

void AppPrefs::clearDrafts(const QString &userId)
{
    if (userId.isEmpty())
        return;
    _store->remove(draftGroup(userId));
    _store->sync();
}

void AppPrefs::alert(bool friendRequest, const QString &roomId)
{
    if (friendRequest ? !notifyFriend() : !notifyMessage())
        return;
    if (!friendRequest && isMuted(roomId))
        return;
    if (!sound())
        return;
    // Many messages at once (a reconnection, a busy group) make one sound, not a storm: a burst
    // lasts while alerts follow each other closer than alertBurstMs.
    const bool inBurst = _lastAlertSound.isValid() && _lastAlertSound.elapsed() < alertBurstMs;
    _lastAlertSound.start();
    if (inBurst)
        return;
    diagnostics::runDetached(playSound());
    // vibrate: a desktop has nothing to vibrate.
}

QCoro::Task<> AppPrefs::playSound(std::optional<QString> name)
{
    try {
        co_await soundPlayer().play(name.value_or(soundName()));
    } catch (...) {
        // An alert sound is never worth an error.
    }
}

SoundPlayer &AppPrefs::soundPlayer()
{
    if (!_player)
        _player = std::make_unique<SoundPlayer>();
    return *_player;
}

} // namespace quillo::prefs
