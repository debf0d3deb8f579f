#include "Entry.h"

#include "Application.h"
#include "QuilloAssets.h"
#include "config/Config.h"
#include "desktop/DesktopIntegration.h"
#include "desktop/TrayIcon.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "prefs/AppPrefs.h"
#include "prefs/Push.h"
#include "service/CharacterCatalog.h"
#include "service/ServerStatus.h"
#include "ui/home/HomePage.h"
#include "ui/kit/NotificationAvatars.h"
#include "ui/kit/Theme.h"
#include "ui/profile/ProfilePickers.h"
#include "ui/start/QuilloApp.h"

#include <QIcon>
#include <QLayout>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace quillo {

using diagnostics::Diagnostics;
using prefs::AppPrefs;

namespace {

struct Described {
    QString type;
    QString text;
};

Described describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return {diagnostics::typeName(e), diagnostics::textOf(e)};
    } catch (...) {
        return {QStringLiteral("unknown"), QStringLiteral("unknown exception")};
    }
}

// Until the root view exists the window shows only the page background.
void paintBackground(QWidget *window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, ui::theme::page);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

// Polishes and lays the window out before it is shown, so that its first paint on screen is the
// finished content rather than a half-laid-out one. (Rendering it off screen first would only
// paint it twice.)
void prepareFirstFrame(QWidget *window)
{
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
}

// Runs its work right after the first paint of the window, once.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget *window, std::function<void()> work)
        : QObject(window)
        , _window(window)
        , _work(std::move(work))
    {
        qApp->installEventFilter(this);
    }

    // For a window that is not shown (a start in the tray): no paint comes.
    void runNow()
    {
        if (_work)
            QTimer::singleShot(0, _window, std::exchange(_work, {}));
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Run after this paint has gone to the screen.
        if (event->type() == QEvent::Paint && widget && widget->window() == _window && _work)
            runNow();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *_window;
    std::function<void()> _work;
};

} // namespace

void _startDiagnostics()
{
    service::ServerStatus::instance().setBaseUrl(config::serviceUrl());

    Diagnostics &log = Diagnostics::instance();
    AppPrefs &prefs = AppPrefs::instance();

    log.load(prefs.diagLog());
    log.setDebugEnabled(prefs.devDebug());
    QObject::connect(&prefs, &AppPrefs::devDebugChanged, &log, [&log](bool on) { log.setDebugEnabled(on); });
    log.setChangeCallback([&log] {
        if (AppPrefs::isLoaded())
            diagnostics::runDetached(AppPrefs::instance().saveDiagLog(log.dump()));
    });

    auto previousEventHandler = std::make_shared<EventErrorHandler>();
    *previousEventHandler = Application::setEventErrorHandler([previousEventHandler](std::exception_ptr error) {
        const QString line = describe(error).text.section(QLatin1Char('\n'), 0, 0);
        Diagnostics::instance().error(QStringLiteral("앱 오류"), line);
        if (*previousEventHandler)
            (*previousEventHandler)(error);
    });

    auto previousUncaught = std::make_shared<diagnostics::UncaughtHandler>();
    *previousUncaught = diagnostics::setUncaughtHandler([previousUncaught](std::exception_ptr error) {
        const Described failure = describe(error);
        const QString text = failure.type + QStringLiteral(": ") + failure.text;
        if (failure.type.contains(QLatin1String("WebSocket")))
            Diagnostics::instance().debug(QStringLiteral("실시간 연결"), text);
        else
            Diagnostics::instance().error(QStringLiteral("앱 오류"), text);
        // Not handled here: the default reporting still runs.
        if (*previousUncaught)
            (*previousUncaught)(error);
    });
}

QCoro::Task<> main(QWidget *window)
{
    QPointer<QWidget> target(window);
    assets::init();
    paintBackground(window);
    co_await AppPrefs::load();
    co_await service::CharacterCatalog::instance().loadBundled();
    _startDiagnostics();
    co_await prefs::Push::instance().start();
    if (!target)
        co_return;
    ui::QuilloApp::installLook();
    ui::installSignupPickers();
    auto *layout = window->layout();
    if (!layout) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(new ui::QuilloApp(window));
}

void _startDesktop(QWidget *window)
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icon.png")));
    // Tray, notifications, launcher count and quitting; it lives as long as the window.
    if (!desktop::DesktopIntegration::current()) {
        auto *desktop = new desktop::DesktopIntegration(window, window);
        desktop->setAvatarPictures(ui::notificationAvatars());
        // A stored session may have reached the home screen first.
        if (auto *home = window->findChild<ui::HomePage *>())
            home->attachDesktop(desktop);
    }
}

bool canHideToTray()
{
    return desktop::TrayIcon::isAvailable();
}

void bringToFront(QWidget *window)
{
    if (auto *desktop = desktop::DesktopIntegration::current()) {
        desktop->showWindow();
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void start(QWidget *window, std::function<void(bool)> ready)
{
    QPointer<QWidget> target(window);
    auto run = [](QPointer<QWidget> target, std::function<void(bool)> ready) -> QCoro::Task<> {
        bool ok = false;
        try {
            co_await main(target);
            ok = !target.isNull();
        } catch (...) {
            diagnostics::reportUncaught(std::current_exception());
        }
        // The session bus, the tray and the window icon cost a third of the start: they come
        // once the first frame is on screen (at once for a start in the tray, which paints none).
        AfterFirstPaint *desktop = nullptr;
        if (ok) {
            prepareFirstFrame(target);
            desktop = new AfterFirstPaint(target, [target] {
                if (target)
                    _startDesktop(target);
            });
        }
        if (ready)
            ready(ok);
        if (desktop && target && !target->isVisible())
            desktop->runNow();
    };
    diagnostics::runDetached(run(target, std::move(ready)));
}

} // namespace quillo
