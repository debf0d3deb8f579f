/*
 * Builds the widget frame that all screens sit in and sets the process-wide look. The constructor
 * nests banner, debug overlay and navigator and pushes the start page, which then carries on by
 * itself. It does not call installLook(), so the caller has to do that before creating the first
 * widget.
 */
#include "QuilloApp.h"

#include "StartPage.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "ui/dev/DebugOverlay.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/Theme.h"

#include <QApplication>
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

    // Outermost first: the banner, the debug overlay, then the screens.
    _overlay = new DebugOverlay;
    _navigator = new Navigator;
    _overlay->setContent(_navigator);
    _banner->setContent(_overlay);
    diagnostics::runDetached(_navigator->push(new StartPage, false));
}

void QuilloApp::installLook()
{
    // The flag is set before the work is done, so a later call returns at once even if the first
    // found no translation or no loaded preferences.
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
    // AppPrefs has to be loaded before this call. Otherwise neither the stored scale is applied
    // nor later changes followed, and a second call does not make up for it.
    if (prefs::AppPrefs::isLoaded()) {
        prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
        setTextScale(prefs.textScale());
        QObject::connect(&prefs, &prefs::AppPrefs::textScaleChanged, qApp, [](double scale) { setTextScale(scale); });
    }
}

} // namespace quillo::ui
