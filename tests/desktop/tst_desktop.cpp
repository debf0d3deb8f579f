#include "CoroTest.h"
#if !defined(Q_OS_WIN)
#include "PrivateBus.h"
#endif
#include "desktop/Autostart.h"
#include "desktop/DesktopIntegration.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/TrayIcon.h"
#include "diagnostics/Async.h"
#include "diagnostics/Diagnostics.h"
#include "prefs/AppPrefs.h"
#include "service/Upload.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using quillo::desktop::Autostart;
using quillo::desktop::DesktopIntegration;
using quillo::desktop::TrayIcon;
using quillo::prefs::AppPrefs;

namespace {

// The desktop integration of a window without any notification service behind it.
std::unique_ptr<DesktopIntegration> withoutNotifications(QWidget *window)
{
#if defined(Q_OS_WIN)
    return std::make_unique<DesktopIntegration>(window);
#else
    return std::make_unique<DesktopIntegration>(window, QDBusConnection(QStringLiteral("none")));
#endif
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase()
    {
        quillo::test::runTask(AppPrefs::load(_dir.filePath(QStringLiteral("prefs.ini"))));
    }

    // --- Start at login -------------------------------------------------------------------------

#if defined(Q_OS_WIN)
    // The per-user Run key starts the program hidden; a path with blanks is quoted, or Windows
    // would try "C:\Program" first.
    void runKeyStartsThisProgramHidden_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("command");
        QTest::newRow("blanks") << "C:/Program Files/My Apps/quillo.exe"
                                << "\"C:\\Program Files\\My Apps\\quillo.exe\" --hidden";
        QTest::newRow("plain") << "C:\\Quillo\\quillo.exe" << "\"C:\\Quillo\\quillo.exe\" --hidden";
        QTest::newRow("korean") << "C:/Users/김하늘/AppData/Local/Programs/Quillo/quillo.exe"
                                << "\"C:\\Users\\김하늘\\AppData\\Local\\Programs\\Quillo\\quillo.exe\" --hidden";
    }

    void runKeyStartsThisProgramHidden()
    {
        QFETCH(QString, program);
        QFETCH(QString, command);
        const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        QVERIFY(Autostart::setEnabled(false));
        QVERIFY(!Autostart::isEnabled());
        QVERIFY(Autostart::setEnabled(true, program));
        QVERIFY(Autostart::isEnabled());
        QCOMPARE(QSettings(runKey, QSettings::NativeFormat).value(QStringLiteral("Quillo")).toString(), command);
        // Removing the value by hand turns the switch off.
        QSettings(runKey, QSettings::NativeFormat).remove(QStringLiteral("Quillo"));
        QVERIFY(!Autostart::isEnabled());
        QVERIFY(Autostart::setEnabled(true));
        QCOMPARE(QSettings(runKey, QSettings::NativeFormat).value(QStringLiteral("Quillo")).toString(),
                 u'"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + QStringLiteral("\" --hidden"));
        QVERIFY(Autostart::setEnabled(false));
        QVERIFY(!Autostart::isEnabled());
    }
#else
    void autostartEntryFollowsXdgConfigHome_data()
    {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("expectedBase");
        QTest::newRow("XDG_CONFIG_HOME set") << QStringLiteral("cfg") << QStringLiteral("cfg");
        QTest::newRow("unset") << QString() << QStringLiteral("home/.config");
        QTest::newRow("relative is ignored") << QStringLiteral("relative/cfg") << QStringLiteral("home/.config");
    }

    void autostartEntryFollowsXdgConfigHome()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, expectedBase);
        QTemporaryDir root;
        qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
        if (configHome.startsWith(QLatin1String("relative")))
            qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
        else if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", root.filePath(configHome).toLocal8Bit());

        const QString expected = root.filePath(expectedBase + QStringLiteral("/autostart/app.quillo.Quillo.desktop"));
        QCOMPARE(Autostart::entryPath(), expected);
        QVERIFY(!Autostart::isEnabled());
        QVERIFY(Autostart::setEnabled(true, QStringLiteral("/opt/Quillo/quillo")));
        QVERIFY(Autostart::isEnabled());
        QVERIFY(QFile::exists(expected));
        QVERIFY(Autostart::setEnabled(false));
        QVERIFY(!Autostart::isEnabled());
        QVERIFY(!QFile::exists(expected));
        // Turning off what is already off is no failure.
        QVERIFY(Autostart::setEnabled(false));
    }

    // The written entry is valid for the desktop and starts this program hidden, whatever
    // characters its path holds.
    void autostartEntryIsValid_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/quillo" << "\"/usr/bin/quillo\" --hidden";
        QTest::newRow("space") << "/opt/My Apps/quillo" << "\"/opt/My Apps/quillo\" --hidden";
        // Escaped for the quoted argument (\", \$, %%), then the backslashes once more for the key.
        QTest::newRow("quote, dollar, percent") << "/opt/a\"b$c%d/quillo" << "\"/opt/a\\\\\"b\\\\$c%%d/quillo\" --hidden";
    }

    void autostartEntryIsValid()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QTemporaryDir root;
        qputenv("XDG_CONFIG_HOME", root.path().toLocal8Bit());
        QVERIFY(Autostart::setEnabled(true, program));
        QSettings entry(Autostart::entryPath(), QSettings::IniFormat);
        QFile file(Autostart::entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("\nExec=") + exec + u'\n'), qPrintable(text));
        QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/deps installs it)");
        QProcess validate;
        validate.start(validator, {Autostart::entryPath()});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray output = validate.readAllStandardOutput() + validate.readAllStandardError();
        QVERIFY2(validate.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
    }

#endif

#if !defined(Q_OS_WIN)
    // --- Notifications without a server -------------------------------------------------------

    // On a real session bus where nobody serves notifications, a burst of requests neither
    // blocks nor floods the log: every call is answered by the bus, and one info entry says why.
    void missingNotificationServiceIsLoggedOnce()
    {
        quillo::test::PrivateBus bus;
        if (!bus.start())
            QSKIP("dbus-daemon is not installed (scripts/deps installs dbus)");
        {
            QDBusConnection connection = bus.connect(QStringLiteral("empty"));
            QVERIFY(connection.isConnected());
            quillo::diagnostics::Diagnostics::reset();
            quillo::desktop::DesktopNotifier notifier(connection);
            for (int i = 0; i < 500; ++i)
                notifier.show(QStringLiteral("room:%1").arg(i % 50), QStringLiteral("보낸 사람"), QStringLiteral("내용"));
            QTRY_COMPARE_WITH_TIMEOUT(notifier.pendingCalls(), 0, 20000);
            notifier.withdraw(QStringLiteral("room:1"));
            QTRY_COMPARE_WITH_TIMEOUT(notifier.pendingCalls(), 0, 20000);
            int logged = 0;
            for (const auto &entry : quillo::diagnostics::Diagnostics::instance().entries())
                logged += entry.where == QStringLiteral("알림");
            QCOMPARE(logged, 1);
            QCOMPARE(quillo::diagnostics::Diagnostics::instance().entries().first().kind,
                     quillo::diagnostics::DiagKind::info);
        }
    }

    // Bodies for a server that reads markup: the characters that start markup are escaped.
    void bodyEscaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("tags") << "<b>hi</b>" << "&lt;b&gt;hi&lt;/b&gt;";
        QTest::newRow("entity stays literal") << "&amp;" << "&amp;amp;";
        QTest::newRow("plain Korean") << "안녕 :)" << "안녕 :)";
        QTest::newRow("link") << "<a href=\"x\">y</a>" << "&lt;a href=\"x\"&gt;y&lt;/a&gt;";
    }

    void bodyEscaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(quillo::desktop::DesktopNotifier::escapeBody(text), escaped);
    }
#endif

    // --- Tray -----------------------------------------------------------------------------------

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("negative") << -3 << "";
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("many") << 12345 << "99+";
    }

    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(TrayIcon::badgeText(count), text);
    }

    // The badge is drawn on the mark: a count changes the picture, counts above 99 look alike.
    void badgeIsDrawn()
    {
        const QImage none = TrayIcon::badgeImage(0, 32);
        QCOMPARE(none.size(), QSize(32, 32));
        // The mark itself comes from the packaged icon.
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                opaque += qAlpha(none.pixel(x, y)) > 0;
        QVERIFY(opaque > 32 * 32 / 2);
        QVERIFY(TrayIcon::badgeImage(3, 32) != none);
        QVERIFY(TrayIcon::badgeImage(3, 32) != TrayIcon::badgeImage(7, 32));
        QCOMPARE(TrayIcon::badgeImage(100, 32), TrayIcon::badgeImage(250, 32));

        TrayIcon tray;
        tray.setCount(5);
        QCOMPARE(tray.count(), 5);
        QCOMPARE(tray.toolTip(), QStringLiteral("Quillo · 읽지 않은 메시지 5개"));
        tray.setCount(0);
        QCOMPARE(tray.toolTip(), QStringLiteral("Quillo"));
    }

    // The taskbar's overlay (Windows): the badge alone on a clear square, nothing for 0.
    void overlayCountIsDrawn()
    {
        QVERIFY(TrayIcon::countImage(0, 16).isNull());
        const QImage one = TrayIcon::countImage(1, 16);
        QCOMPARE(one.size(), QSize(16, 16));
        QCOMPARE(qAlpha(one.pixel(0, 0)), 0);
        // Mostly the badge's red around a white figure.
        const QColor middle = one.pixelColor(3, 8);
        QVERIFY2(middle.red() > 200 && middle.green() < 100, qPrintable(middle.name()));
        QVERIFY(TrayIcon::countImage(3, 16) != TrayIcon::countImage(7, 16));
        QCOMPARE(TrayIcon::countImage(100, 16), TrayIcon::countImage(250, 16));
    }

    // "열기" shows and raises the window; the window hides to the tray on close only when
    // the desktop has a tray and the switch is on.
    void trayMenuOpens()
    {
        QWidget window;
        const auto integration = withoutNotifications(&window);
        DesktopIntegration &desktop = *integration;
        QCOMPARE(desktop.tray().menu().actions().size(), 2);
        QCOMPARE(desktop.tray().openAction()->text(), QStringLiteral("열기"));
        QCOMPARE(desktop.tray().quitAction()->text(), QStringLiteral("종료"));
        QVERIFY(!window.isVisible());
        desktop.tray().openAction()->trigger();
        QVERIFY(window.isVisible());
        window.showMinimized();
        desktop.tray().openAction()->trigger();
        QVERIFY(!window.isMinimized());

        // Offscreen there is no tray: closing closes, as it does on such desktops.
        QVERIFY(!desktop.tray().isVisible());
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
    }

    // "종료" saves the log and quits; while an upload runs it asks first, and "취소" keeps
    // the program running.
    void quitAsksDuringUpload()
    {
        QWidget window;
        const auto integration = withoutNotifications(&window);
        DesktopIntegration &desktop = *integration;
        QSignalSpy quitting(&desktop, &DesktopIntegration::quitting);
        int asked = 0;
        bool answer = false;
        desktop.setConfirmQuit([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        });

        // An upload to a server that never answers stays in flight.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        quillo::diagnostics::runDetached(quillo::service::putUpload(
            base, QStringLiteral("/upload/x"), QStringLiteral("image/jpeg"), QByteArray(1024, 'x')));
        QTRY_COMPARE(quillo::service::uploadsInFlight(), 1);

        quillo::diagnostics::Diagnostics::instance().info(QStringLiteral("테스트"), QStringLiteral("before quit"));
        quillo::test::runTask(desktop.quit());
        QCOMPARE(asked, 1);
        QCOMPARE(quitting.count(), 0);

        answer = true;
        quillo::test::runTask(desktop.quit());
        QCOMPARE(asked, 2);
        QCOMPARE(quitting.count(), 1);
        // The log was saved on the way out.
        const QJsonArray saved = AppPrefs::instance().diagLog();
        QVERIFY(!saved.isEmpty());
        QCOMPARE(saved.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("before quit"));
    }
};

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
