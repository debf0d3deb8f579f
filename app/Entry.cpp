#include "Entry.h"

#include "Application.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "prefs/AppPrefs.h"

#include <QPalette>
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

// Until the root view exists the window shows only the dark background.
void paintBackground(QWidget *window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0x12, 0x12, 0x14));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

} // namespace

void _startDiagnostics()
{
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
    paintBackground(window);
    co_await AppPrefs::load();
    _startDiagnostics();
}

void start(QWidget *window)
{
    diagnostics::runDetached(main(window));
}

} // namespace quillo
