#include "DesktopNotifier.h"

#include "diagnostics/Diagnostics.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace quillo::desktop {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
constexpr int iconSide = 64;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, bytes.
struct ImageData {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool alpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray bytes;
};

} // namespace

} // namespace quillo::desktop

Q_DECLARE_METATYPE(quillo::desktop::ImageData)

namespace quillo::desktop {

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const ImageData &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.alpha << image.bitsPerSample
             << image.channels << image.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ImageData &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.alpha >> image.bitsPerSample
        >> image.channels >> image.bytes;
    argument.endStructure();
    return argument;
}

ImageData imageData(const QImage &source)
{
    const QImage image = source.scaled(iconSide, iconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888);
    ImageData data;
    data.width = image.width();
    data.height = image.height();
    data.rowStride = int(image.bytesPerLine());
    data.bytes = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return data;
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
{
    qDBusRegisterMetaType<ImageData>();
    if (_bus.isConnected()) {
        _bus.connect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                     SLOT(_onActionInvoked(uint, QString)));
        _bus.connect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                     SLOT(_onClosed(uint, uint)));
    }
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::isShown(const QString &key) const
{
    return _slots.contains(key);
}

QString DesktopNotifier::escapeBody(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

void DesktopNotifier::show(const QString &key, const QString &summary, const QString &body, const QImage &icon)
{
    Slot &slot = _slots[key];
    slot.next = Request{summary, body, icon};
    slot.closeWhenKnown = false;
    // One call per key at a time; a burst leaves only its last request to send.
    if (!slot.inFlight)
        _send(key);
}

void DesktopNotifier::withdraw(const QString &key)
{
    auto it = _slots.find(key);
    if (it == _slots.end())
        return;
    if (it->inFlight) {
        it->next.reset();
        it->closeWhenKnown = true;
        return;
    }
    const uint id = it->id;
    _slots.erase(it);
    if (id)
        _close(id);
}

void DesktopNotifier::_send(const QString &key)
{
    Slot &slot = _slots[key];
    if (!slot.next)
        return;
    if (!_bus.isConnected()) {
        slot.next.reset();
        _failed(QStringLiteral("세션 버스"), _bus.lastError().message());
        if (!slot.id)
            _slots.remove(key);
        return;
    }
    const Request request = *std::exchange(slot.next, std::nullopt);
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("app.quillo.Quillo")},
                      {QStringLiteral("category"), QStringLiteral("im.received")}};
    if (!request.icon.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(request.icon)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
    call << QStringLiteral("Quillo") << slot.id << QStringLiteral("app.quillo.Quillo") << request.summary
         << escapeBody(request.body)
         << QStringList{QStringLiteral("default"), QStringLiteral("열기")} << hints << int(-1);
    slot.inFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, callTimeoutMs), this);
    _track(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        auto it = _slots.find(key);
        if (it == _slots.end())
            return;
        it->inFlight = false;
        if (reply.isError())
            _failed(QStringLiteral("Notify"), reply.error().message());
        else
            it->id = reply.value();
        if (it->closeWhenKnown) {
            const uint id = it->id;
            _slots.erase(it);
            if (id)
                _close(id);
            return;
        }
        if (it->next)
            _send(key);
        else if (!it->id)
            _slots.erase(it);
    });
}

void DesktopNotifier::_close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, callTimeoutMs), this);
    _track(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<> reply = *w;
        if (reply.isError())
            _failed(QStringLiteral("CloseNotification"), reply.error().message());
    });
}

void DesktopNotifier::_track(QDBusPendingCallWatcher *watcher)
{
    ++_pending;
    // Queued, so that it counts the call answered after its own handler ran.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (--_pending == 0)
            emit settled();
    }, Qt::QueuedConnection);
}

void DesktopNotifier::_failed(const QString &what, const QString &message)
{
    // Messages keep arriving without notifications; the log says why once.
    if (_loggedMissing)
        return;
    _loggedMissing = true;
    diagnostics::Diagnostics::instance().info(QStringLiteral("알림"),
                                              QStringLiteral("시스템 알림을 쓸 수 없습니다 (%1): %2").arg(what, message));
}

QString DesktopNotifier::_keyOf(uint id) const
{
    for (auto it = _slots.cbegin(); it != _slots.cend(); ++it)
        if (it->id == id && id)
            return it.key();
    return {};
}

void DesktopNotifier::_onActionInvoked(uint id, const QString &action)
{
    const QString key = _keyOf(id);
    if (!key.isEmpty() && action == QLatin1String("default"))
        emit activated(key);
}

void DesktopNotifier::_onClosed(uint id, uint)
{
    const QString key = _keyOf(id);
    auto it = _slots.find(key);
    // A replacement on its way keeps the slot; it will get a fresh id.
    if (it == _slots.end() || it->inFlight)
        return;
    _slots.erase(it);
}

} // namespace quillo::desktop
