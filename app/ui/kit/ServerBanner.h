#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "service/ServerStatus.h"

#include <optional>

class QVariantAnimation;

namespace quillo::ui {

using BannerState = service::ServerState;
using OutageCause = service::OutageCause;

// What the banner reads: the verdict, the socket-down flag and one event per change.
class BannerSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual BannerState state() const = 0;
    virtual bool socketDown() const = 0;
    virtual OutageCause cause() const = 0;

signals:
    void changes();
};

// The process-wide ServerStatus: what the application's banner shows.
class ServerStatusSource : public BannerSource {
    Q_OBJECT

public:
    explicit ServerStatusSource(QObject *parent = nullptr);
    BannerState state() const override { return service::ServerStatus::instance().state(); }
    bool socketDown() const override { return service::ServerStatus::instance().socketDown(); }
    OutageCause cause() const override { return service::ServerStatus::instance().cause(); }
};

// A source whose state is set from outside: the service status is forwarded into it, and tests
// and the gallery drive it directly.
class BannerFeed : public BannerSource {
    Q_OBJECT

public:
    using BannerSource::BannerSource;
    BannerState state() const override { return _state; }
    bool socketDown() const override { return _socketDown; }
    OutageCause cause() const override { return _cause; }
    // Sends one change event when anything differs.
    void set(BannerState state, bool socketDown, OutageCause cause = OutageCause::service);

private:
    BannerState _state = BannerState::ok;
    bool _socketDown = false;
    OutageCause _cause = OutageCause::service;
};

// The bar's text for a state: none while everything is fine. It says whether the service or the
// network failed, as far as that is known.
std::optional<QString> bannerText(BannerState state, bool socketDown, OutageCause cause = OutageCause::service);
// Dark gold while only the socket is down, the error colour otherwise.
QColor bannerColor(BannerState state);

// The application content under a 30-unit bar that explains a connection problem. The content
// stays the same widget whether the bar shows or not.
class ServerBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 30;
    static constexpr int colorMs = 200;

    explicit ServerBanner(BannerSource *source, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return _content; }
    void setSource(BannerSource *source);

    bool barShown() const;
    QString barText() const { return _text; }
    // The colour being painted now, and the one it moves towards.
    QColor barColor() const { return _color; }
    QColor targetColor() const { return _target; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    void _layout();

    QPointer<BannerSource> _source;
    QWidget *_alert;
    QWidget *_content = nullptr;
    QString _text;
    QColor _color;
    QColor _target;
    QVariantAnimation *_fade;
};

} // namespace quillo::ui
