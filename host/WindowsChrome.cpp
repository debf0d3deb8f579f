#include "WindowsChrome.h"

#include <QWidget>

#if defined(Q_OS_WIN)

#include <QSettings>

#include <cstdio>
#include <io.h>
#include <iostream>

// windows.h first: dwmapi.h relies on its types.
#include <windows.h>
#include <dwmapi.h>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace {

// A GUI program's standard streams lead nowhere unless its starter redirected them to a file or
// pipe, which stays as it is.
void toConsoleUnlessRedirected(FILE *stream)
{
    const int fd = _fileno(stream);
    if (fd >= 0 && _get_osfhandle(fd) >= 0)
        return;
    FILE *reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stream);
}

} // namespace

void attachConsole()
{
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS);
    if (!attached && IsDebuggerPresent())
        attached = AllocConsole();
    if (!attached)
        return;
    toConsoleUnlessRedirected(stdout);
    toConsoleUnlessRedirected(stderr);
    std::ios::sync_with_stdio();
}

void applyTitleBarTheme(QWidget *window)
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
    bool ok = false;
    const int light = value.toInt(&ok);
    if (!value.isValid() || !ok)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), DWMWA_USE_IMMERSIVE_DARK_MODE, &dark,
                          sizeof(dark));
}

bool isThemeChangeMessage(const QByteArray &eventType, void *message)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Switching light and dark app mode arrives as a setting change named "ImmersiveColorSet".
    return msg->message == WM_SETTINGCHANGE && msg->lParam
        && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0;
}

#else

void attachConsole() {}
void applyTitleBarTheme(QWidget *) {}
bool isThemeChangeMessage(const QByteArray &, void *) { return false; }

#endif
