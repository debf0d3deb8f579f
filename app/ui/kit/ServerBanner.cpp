/*
 * Shows connection trouble as a coloured bar above the application content. A source sends one
 * change event, and the banner answers by reading state, socket flag and cause afresh and deriving
 * text, colour, layout and the screen reader alert from them. Whether the bar shows is not stored
 * separately: it follows from the text being non-empty.
 */
#include "ServerBanner.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quillo::ui {

ServerStatusSource::ServerStatusSource(QObject *parent)
    : BannerSource(parent)
{
    connect(&service::ServerStatus::instance(), &service::ServerStatus::changes, this, &BannerSource::changes);
}

// All three values are stored before the event goes out, so a listener that reads them back sees
// one consistent state. Leaving out the cause resets it to `service`.
void BannerFeed::set(BannerState state, bool socketDown, OutageCause cause)
{
    if (state == _state && socketDown == _socketDown && cause == _cause)
        return;
    _state = state;
    _socketDown = socketDown;
    _cause = cause;
    emit changes();
}

// The state outranks the socket flag: `down` with a dead socket gives the `down` text. The cause
// matters only for `unreachable`, where `unknown` leaves the inner switch for the general text.
std::optional<QString> bannerText(BannerState state, bool socketDown, OutageCause cause)
{
    switch (state) {
    case BannerState::unreachable:
        switch (cause) {
        case OutageCause::service:
            return QStringLiteral("서버가 응답하지 않습니다 · 다시 연결하는 중…");
        case OutageCause::network:
            return QStringLiteral("인터넷에 연결되어 있지 않습니다 · 인터넷 연결을 확인해 주세요");
        case OutageCause::unknown:
            break;
        }
        return QStringLiteral("서버에 연결할 수 없습니다 · 인터넷 연결을 확인하거나 잠시 기다려 주세요");
    case BannerState::down:
        return QStringLiteral("서버가 잠시 멈춰 있습니다 · 다시 연결하는 중…");
    case BannerState::ok:
        break;
    }
    if (socketDown)
        return QStringLiteral("연결이 끊겨 다시 연결하는 중…");
    return std::nullopt;
}

QColor bannerColor(BannerState state)
{
    return state == BannerState::ok ? theme::darkGold : theme::error;
}

ServerBanner::ServerBanner(BannerSource *source, QWidget *parent)
    : QWidget(parent)
    , _fade(new QVariantAnimation(this))
{
    // The bar as screen readers know it: an alert read out when it appears or changes.
    _alert = new QWidget(this);
    makeAlert(_alert);
    _alert->setAttribute(Qt::WA_TransparentForMouseEvents);
    _alert->hide();
    _fade->setDuration(colorMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _color = value.value<QColor>();
        update(0, 0, width(), barHeight);
    });
    // Comes last because it refreshes at once, which needs the alert and the animation to exist.
    setSource(source);
}

// The banner does not own the source. With a null source the state counts as `ok` and the bar
// disappears.
void ServerBanner::setSource(BannerSource *source)
{
    if (_source)
        disconnect(_source, nullptr, this, nullptr);
    _source = source;
    if (_source)
        connect(_source, &BannerSource::changes, this, &ServerBanner::_refresh);
    _refresh();
}

// Takes over the widget and deletes the previous content later, from the event loop.
void ServerBanner::setContent(QWidget *content)
{
    if (_content)
        _content->deleteLater();
    _content = content;
    content->setParent(this);
    // Sheets, dialogs and toasts cover the content, never the bar.
    markOverlayHost(content);
    // Changing the parent hides a widget, so it has to be shown again.
    content->show();
    _layout();
}

bool ServerBanner::barShown() const
{
    return !_text.isEmpty();
}

void ServerBanner::_refresh()
{
    const BannerState state = _source ? _source->state() : BannerState::ok;
    const std::optional<QString> text =
        bannerText(state, _source && _source->socketDown(), _source ? _source->cause() : OutageCause::service);
    // Must be read before `_text` changes, since barShown() looks at that text.
    const bool wasShown = barShown();
    _text = text.value_or(QString());
    if (text) {
        const QColor target = bannerColor(state);
        // A bar that just appears takes its colour at once. A visible one fades from the colour on
        // screen, even in mid-fade; going from `unreachable` to `down` keeps the same target and
        // starts nothing.
        if (!wasShown) {
            _fade->stop();
            _color = _target = target;
        } else if (target != _target) {
            _target = target;
            _fade->stop();
            _fade->setStartValue(_color);
            _fade->setEndValue(target);
            _fade->start();
        }
    }
    if (barShown() != wasShown)
        _layout();
    _alert->setVisible(barShown());
    if (barShown() && (!wasShown || _alert->accessibleName() != _text))
        announce(_alert, _text);
    update();
}

// With the bar shown, a banner 600 high puts the content at y 30 with height 570; otherwise the
// content gets all 600.
void ServerBanner::_layout()
{
    _alert->setGeometry(0, 0, width(), barHeight);
    if (_content) {
        const int top = barShown() ? barHeight : 0;
        _content->setGeometry(0, top, width(), height() - top);
    }
}

void ServerBanner::resizeEvent(QResizeEvent *)
{
    _layout();
}

void ServerBanner::paintEvent(QPaintEvent *)
{
    if (!barShown())
        return;
    QPainter painter(this);
    const QRect bar(0, 0, width(), barHeight);
    painter.fillRect(bar, _color);
    const QFont font = unitFont(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect textBox = bar.adjusted(12, 0, -12, 0);
    painter.drawText(textBox, Qt::AlignCenter, QFontMetrics(font).elidedText(_text, Qt::ElideRight, textBox.width()));
}

} // namespace quillo::ui
