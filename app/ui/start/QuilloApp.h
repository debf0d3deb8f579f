#pragma once

#include <QWidget>

namespace quillo::ui {

class DebugOverlay;
class Navigator;
class ServerBanner;
class ServerStatusSource;

// The root view: Korean locale and translations, the theme and the text scale, and around every
// screen the connection banner and the debug overlay. Its first screen is the start screen.
class QuilloApp : public QWidget {
    Q_OBJECT

public:
    explicit QuilloApp(QWidget *parent = nullptr);

    // The root navigator every screen lives in.
    Navigator *navigator() const { return _navigator; }
    ServerBanner *banner() const { return _banner; }
    // Fresh diagnostic entries over every screen while debug mode is on.
    DebugOverlay *debugOverlay() const { return _overlay; }

    // Korean locale, the toolkit's Korean texts (editing menus, standard dialogs), the theme and
    // the stored text scale, followed from then on. Once per process, before the first screen.
    static void installLook();

private:
    ServerStatusSource *_source;
    ServerBanner *_banner;
    DebugOverlay *_overlay;
    Navigator *_navigator;
};

} // namespace quillo::ui
