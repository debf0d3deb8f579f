#include "QuilloApp.h"

#include "StartPage.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

namespace quillo::ui {

QuilloApp::QuilloApp(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QuilloApp"));
    setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _source = new ServerStatusSource(this);
    _banner = new ServerBanner(_source, this);
    column->addWidget(_banner);

    // Outermost first: the banner, the debug overlay's host, then the screens.
    _overlayHost = new QWidget;
    _overlayHost->installEventFilter(this);
    _navigator = new Navigator(_overlayHost);
    _banner->setContent(_overlayHost);
    diagnostics::runDetached(_navigator->push(new StartPage, false));
}

void QuilloApp::setDebugOverlay(QWidget *overlay)
{
    if (_overlay)
        _overlay->deleteLater();
    _overlay = overlay;
    if (!overlay)
        return;
    overlay->setParent(_overlayHost);
    overlay->setGeometry(_overlayHost->rect());
    overlay->show();
    overlay->raise();
}

bool QuilloApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _overlayHost && event->type() == QEvent::Resize) {
        _navigator->setGeometry(_overlayHost->rect());
        if (_overlay)
            _overlay->setGeometry(_overlayHost->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void QuilloApp::installLook()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    // The toolkit's own Korean texts (text editing menus, standard dialogs), when installed.
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Korean), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyTheme(*app);
    if (prefs::AppPrefs::isLoaded()) {
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        setTextScale(prefs.textScale());
        QObject::connect(&prefs, &prefs::AppPrefs::textScaleChanged, qApp, [](double scale) { setTextScale(scale); });
    }
}

} // namespace quillo::ui
