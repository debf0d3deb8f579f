/*
 * Hands files over to the desktop: opens one with its default program, or shows it in the file
 * manager. openFile is a coroutine because on Linux it waits for the opener's verdict, while
 * shareFile returns at once. On Linux shareFile falls back to opening the folder when the session
 * bus is missing or the call comes back with an error. Both leave objects behind that the event
 * loop deletes later, so a running loop is needed.
 */
#include "media/Reveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <QCoroSignal>

#include <chrono>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif
#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace quillo::media {

namespace {

// How long the opener may take to say that nothing could open the file.
constexpr int openerWaitMs = 3000;

// Success here means only that the opener started; what it does with the folder is not seen.
void openFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
#if defined(Q_OS_LINUX)
    // The desktop's own opener, as for files; the platform's when there is none.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
        return;
#endif
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

#if defined(Q_OS_WIN)
// By its full path: a bare "explorer" is looked for in the current folder too.
QString explorerPath()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too small, so only a
    // length between the two is a path.
    const QString windows = length > 0 && length < MAX_PATH ? QString::fromWCharArray(folder, int(length))
                                                            : QStringLiteral("C:\\Windows");
    return QDir(windows).filePath(QStringLiteral("explorer.exe"));
}
#endif

} // namespace

QCoro::Task<bool> openFile(QString path)
{
#if defined(Q_OS_LINUX)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        // On the heap and without a parent, because it may outlive this coroutine; both ways out
        // below arrange its deletion.
        auto *process = new QProcess;
        process->setProgram(opener);
        // An absolute path starts with "/", so a file name beginning with "-" is not taken for an
        // option.
        process->setArguments({QFileInfo(path).absoluteFilePath()});
        // The started program inherits these streams. With the null device it holds no pipe that
        // breaks once this QProcess is gone.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        // A process that failed to start never emits finished, and waiting for it would use up the
        // whole timeout.
        if (process->state() != QProcess::NotRunning) {
            auto finishing = qCoro(process, &QProcess::finished, std::chrono::milliseconds(openerWaitMs));
            co_await std::move(finishing);
        }
        if (process->state() != QProcess::NotRunning) {
            // Still busy: a program took the file. The opener is left to end in its own time.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            co_return true;
        }
        // A process that never started still reports a normal exit with code 0, so the error has
        // to be asked as well.
        const bool opened = process->error() != QProcess::FailedToStart
                         && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        co_return opened;
    }
#endif
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void shareFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_WIN)
    // Explorer wants backslashes in the path it is to select.
    QProcess::startDetached(explorerPath(), {QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)});
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), absolute});
#elif defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id.
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // The answer arrives after this function has returned, so the watcher lives on the heap,
    // deletes itself, and the handler holds its own copy of the path.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [absolute](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openFolderOf(absolute); // no file manager offers the interface
        w->deleteLater();
    });
#else
    openFolderOf(absolute);
#endif
}

} // namespace quillo::media
