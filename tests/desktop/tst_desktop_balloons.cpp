// Notifications on Windows: the tray icon's balloons, on Windows' own platform with a real tray
// (Wine's, under Xvfb). One balloon shows at a time; clicking it opens the room it was about.
#include "desktop/DesktopIntegration.h"
#include "desktop/DesktopNotifier.h"
#include "prefs/AppPrefs.h"
#include "CoroTest.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using quillo::desktop::DesktopIntegration;
using quillo::desktop::DesktopNotifier;

class BalloonTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        quillo::test::runTask(quillo::prefs::AppPrefs::load(_dir.filePath(QStringLiteral("prefs.ini"))));
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("no system tray on this display");
    }

    // The newest balloon replaces the one on screen; a click opens the room of the one shown.
    void clickOpensTheRoomOfTheBalloonShown()
    {
        QWidget window;
        DesktopIntegration desktop(&window);
        QStringList opened;
        desktop.setRoomHooks([] { return std::optional<QString>(); },
                             [&opened](const QString &roomId) { opened << roomId; });
        QVERIFY(desktop.tray().isVisible());
        DesktopNotifier &notifier = desktop.notifier();

        notifier.show(DesktopIntegration::roomKey(QStringLiteral("a")), QStringLiteral("가람"), QStringLiteral("안녕"));
        QVERIFY(notifier.isShown(DesktopIntegration::roomKey(QStringLiteral("a"))));
        notifier.show(DesktopIntegration::roomKey(QStringLiteral("b")), QStringLiteral("나래"), QStringLiteral("메시지 2개"));
        QVERIFY(!notifier.isShown(DesktopIntegration::roomKey(QStringLiteral("a"))));
        QVERIFY(notifier.isShown(DesktopIntegration::roomKey(QStringLiteral("b"))));

        emit desktop.tray().systemIcon().messageClicked();
        QCOMPARE(opened, QStringList{QStringLiteral("b")});
        QVERIFY(window.isVisible());
        QVERIFY(!notifier.isShown(DesktopIntegration::roomKey(QStringLiteral("b"))));
    }

    // A withdrawn balloon (its room was read) opens nothing when clicked late.
    void withdrawnBalloonOpensNothing()
    {
        QWidget window;
        DesktopIntegration desktop(&window);
        QStringList opened;
        desktop.setRoomHooks([] { return std::optional<QString>(); },
                             [&opened](const QString &roomId) { opened << roomId; });
        DesktopNotifier &notifier = desktop.notifier();
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        notifier.show(DesktopIntegration::roomKey(QStringLiteral("c")), QStringLiteral("다온"), QStringLiteral("새 메시지"));
        notifier.withdraw(DesktopIntegration::roomKey(QStringLiteral("c")));
        QVERIFY(!notifier.isShown(DesktopIntegration::roomKey(QStringLiteral("c"))));
        emit desktop.tray().systemIcon().messageClicked();
        QCOMPARE(activated.count(), 0);
        QVERIFY(opened.isEmpty());
    }
};

QTEST_MAIN(BalloonTest)
#include "tst_desktop_balloons.moc"
