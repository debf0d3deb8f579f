/*
 * Keeps the app's settings in a QSettings store behind one process-wide object. A load must run
 * before instance() is used. The text scale and the two dev flags are cached when the object is
 * built, and their setters update the cache, emit a signal and then write; the other settings are
 * read from the store at each call. Damaged values read as defaults instead of failing. alert()
 * brings the switches, the muted rooms and a burst timer together to decide whether a sound plays.
 */
#include "AppPrefs.h"

#include "diagnostics/Async.h"
#include "prefs/SoundPlayer.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace quillo::prefs {

namespace {

// These are the names in the store: after renaming one, values saved under the old name are no
// longer found and the default applies.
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
    // QSettings takes "/" as a group separator. The id "a/b" becomes "drafts/a%2Fb" and stays one
    // group.
    return kDrafts + QLatin1Char('/') + QString::fromLatin1(userId.toUtf8().toPercentEncoding());
}

// A stored flag as the store gave it back: a bool, or the texts and numbers a flag is written as in
// an INI file or the registry. Anything else is damage, and reads as the default.
bool flagFrom(const QVariant &stored, bool fallback)
{
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong number = stored.toLongLong();
        // Only 0 and 1 count as flags; 2 or -1 gives the fallback.
        return number == 0 || number == 1 ? number == 1 : fallback;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return fallback;
    }
    // A missing key arrives here too, as an invalid QVariant, and so gets the default.
    default:
        return fallback;
    }
}

// The one holder that the load functions, instance() and isLoaded() share; empty until the first
// load.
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

// Gives the listed value rather than the argument, so a number slightly off after a trip through
// text becomes exact again: 1.1500001 gives 1.15, while 1.2 gives nothing.
std::optional<double> knownTextScale(double scale)
{
    for (const TextScale &known : textScales()) {
        if (std::abs(known.scale - scale) < 1e-6)
            return known.scale;
    }
    return std::nullopt;
}

// soundName() falls back to "ding", so that key has to stay in the list.
const QList<AlertSound> &alertSounds()
{
    static const QList<AlertSound> sounds = {
        {QStringLiteral("ding"), QStringLiteral("띵동")},
        {QStringLiteral("pop"), QStringLiteral("뽁")},
        {QStringLiteral("sparkle"), QStringLiteral("반짝")},
    };
    return sounds;
}

// Nothing in here suspends, so the preferences are in place as soon as the call returns.
QCoro::Task<> AppPrefs::load()
{
    _install(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QStringLiteral("Quillo"), QStringLiteral("Quillo")));
    co_return;
}

// Works on an INI file at the given path instead of the user's native store.
QCoro::Task<> AppPrefs::load(const QString &iniPath)
{
    _install(std::make_unique<QSettings>(iniPath, QSettings::IniFormat));
    co_return;
}

// A second load destroys the object of the first, so a reference from instance() must not be kept
// across a load.
void AppPrefs::_install(std::unique_ptr<QSettings> store)
{
    slot().reset(new AppPrefs(std::move(store)));
}

// The assertion is gone in release builds, where calling this before a load dereferences null;
// isLoaded() tells beforehand.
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
    // A scale the text size page does not offer (0, a word, a huge number) would leave the app
    // unreadable: it reads as the default.
    bool ok = false;
    const double stored = _store->value(kTextScale, 1.0).toDouble(&ok);
    _textScale = ok ? knownTextScale(stored).value_or(1.0) : 1.0;
    // The dev flags are off unless stored as on, unlike those read through _flag.
    _devDetail = flagFrom(_store->value(kDevDetail), false);
    _devDebug = flagFrom(_store->value(kDevDebug), false);
}

// Defined here, where SoundPlayer is a complete type, as deleting the player requires.
AppPrefs::~AppPrefs() = default;

// sync() writes at once instead of waiting for the event loop, so a crash soon after does not lose
// the change.
void AppPrefs::_write(const QString &key, const QVariant &value)
{
    _store->setValue(key, value);
    _store->sync();
}

// On unless stored as off: a missing or damaged value reads as true.
bool AppPrefs::_flag(const QString &key) const
{
    return flagFrom(_store->value(key), true);
}

// A scale that is not on the list is ignored, without a signal or a write.
QCoro::Task<> AppPrefs::setTextScale(double scale)
{
    const std::optional<double> known = knownTextScale(scale);
    if (!known)
        co_return;
    scale = *known;
    // Set before the signal, so that a slot asking for the scale already gets the new one.
    _textScale = scale;
    emit textScaleChanged(scale);
    _write(kTextScale, scale);
    co_return;
}

// The signal goes out even when the value is the same as before; setDevDebug does likewise.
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

// These switches have no cached copy: a change written through setBool shows at the next call.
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
    // Text that is no number, zero and negative counts all give 5000.
    return ok && keep > 0 ? keep : 5000;
}

bool AppPrefs::isMuted(const QString &roomId) const
{
    // An empty id would read the bare prefix as if it were a room.
    return !roomId.isEmpty() && flagFrom(_store->value(kMutedPrefix + roomId), false);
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

// setSoundName stores names unchecked, so the check is made here: a name not on the list gives
// "ding".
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
    // One element that is no object discards the whole log, so callers get objects only.
    for (const QJsonValue &element : log) {
        if (!element.isObject())
            return {};
    }
    return log;
}

// Stored as one compact JSON text, the form diagLog() parses.
QCoro::Task<> AppPrefs::saveDiagLog(const QJsonArray &log)
{
    _write(kDiagLog, QString::fromUtf8(QJsonDocument(log).toJson(QJsonDocument::Compact)));
    co_return;
}

QSet<QString> AppPrefs::hiddenIn(const QString &roomId) const
{
    // An INI file gives a list of one back as a plain string, which toStringList() turns into a
    // list again.
    const QStringList ids = _store->value(kHiddenPrefix + roomId).toStringList();
    return QSet<QString>(ids.begin(), ids.end());
}

QCoro::Task<> AppPrefs::hide(const QString &roomId, const QString &messageId)
{
    QSet<QString> ids = hiddenIn(roomId);
    ids.insert(messageId);
    QStringList list(ids.begin(), ids.end());
    // A QSet has no fixed order; sorting makes the same ids always write the same value.
    list.sort();
    _write(kHiddenPrefix + roomId, list);
    co_return;
}

// Hands the drafts over once: they are removed from the store, and a second call finds none. Blank
// drafts are not returned but are removed with the rest.
QHash<QString, QString> AppPrefs::takeDrafts(const QString &userId)
{
    QHash<QString, QString> drafts;
    if (userId.isEmpty())
        return drafts;
    _store->beginGroup(draftGroup(userId));
    const QStringList keys = _store->childKeys();
    for (const QString &key : keys) {
        const QString text = _store->value(key).toString();
        if (!text.trimmed().isEmpty())
            drafts.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key.toLatin1())), text);
    }
    // Must come before the removal: inside the group the full name would be looked up below itself
    // and nothing would be removed.
    _store->endGroup();
    if (!keys.isEmpty()) {
        _store->remove(draftGroup(userId));
        _store->sync();
    }
    return drafts;
}

void AppPrefs::alert(bool friendRequest, const QString &roomId)
{
    // A friend request depends on its own switch and ignores muting; roomId matters for messages
    // only.
    if (friendRequest ? !notifyFriend() : !notifyMessage())
        return;
    if (!friendRequest && isMuted(roomId))
        return;
    if (!sound())
        return;
    // Many messages at once (a reconnection, a busy group) make one sound, not a storm: a burst
    // lasts while alerts follow each other closer than alertBurstMs.
    const bool inBurst = _lastAlertSound.isValid() && _lastAlertSound.elapsed() < alertBurstMs;
    // Restarted by silent alerts too, so the gap is measured from the previous alert and not from
    // the last sound. Alerts at 0, 0.6 and 1.2 times alertBurstMs make one sound. Alerts turned
    // away above do not touch the timer.
    _lastAlertSound.start();
    if (inBurst)
        return;
    diagnostics::runDetached(playSound());
    // vibrate: a desktop has nothing to vibrate.
}

QCoro::Task<> AppPrefs::playSound(std::optional<QString> name)
{
    try {
        // Without a name the chosen alert sound plays.
        co_await soundPlayer().play(name.value_or(soundName()));
    } catch (...) {
        // An alert sound is never worth an error.
    }
}

SoundPlayer &AppPrefs::soundPlayer()
{
    // Built at the first sound and kept, so a run without sounds creates no player.
    if (!_player)
        _player = std::make_unique<SoundPlayer>();
    return *_player;
}

} // namespace quillo::prefs
