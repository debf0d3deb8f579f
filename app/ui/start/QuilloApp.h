#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace quillo::ui {

class Navigator;
class ServerBanner;
class ServerStatusSource;

// The root view: Korean locale and translations, the theme and the text scale, and around every
// screen the connection banner and the host of the debug overlay. Its first screen is the start
// screen.
class QuilloApp : public QWidget {
    Q_OBJECT

public:
    explicit QuilloApp(QWidget *parent = nullptr);

    // The root navigator every screen lives in.
    Navigator *navigator() const { return _navigator; }
    ServerBanner *banner() const { return _banner; }
    // The developer overlay drawn over every screen (it passes clicks through where it draws
    // nothing); replaces the previous one.
    void setDebugOverlay(QWidget *overlay);
    QWidget *debugOverlay() const { return _overlay; }

    // Korean locale, the toolkit's Korean texts (editing menus, standard dialogs), the theme and
    // the stored text scale, followed from then on. Once per process, before the first screen.
    static void installLook();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ServerStatusSource *_source;
    ServerBanner *_banner;
    QWidget *_overlayHost;
    Navigator *_navigator;
    QPointer<QWidget> _overlay;
};

} // namespace quillo::ui
