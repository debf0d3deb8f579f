// The unread count as an overlay icon on the window's taskbar button.
#include "LauncherCount.h"
#include "TrayIcon.h"

#include <QImage>

#include <algorithm>
#include <string>

#include <qt_windows.h>
#include <shobjidl.h>

namespace quillo::desktop {

namespace {

constexpr int overlaySide = 16;

// The taskbar's list interface, asked for on every change: the taskbar can restart (Explorer
// crashing or reloading), which invalidates one kept from before.
ITaskbarList3 *taskbarList()
{
    ITaskbarList3 *list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list))))
        return nullptr;
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return list;
}

} // namespace

LauncherCount::LauncherCount() = default;

LauncherCount::~LauncherCount() = default;

void LauncherCount::setCount(int count)
{
    count = std::max(count, 0);
    if (count == _count)
        return;
    _count = count;
    _apply();
}

void LauncherCount::refresh()
{
    _apply();
}

void LauncherCount::_apply()
{
    // A window without a native handle has no taskbar button yet; refresh() comes when it shows.
    if (!_window || !_window->testAttribute(Qt::WA_WState_Created) || _count < 0)
        return;
    const HWND window = reinterpret_cast<HWND>(_window->window()->winId());
    ITaskbarList3 *list = taskbarList();
    if (!list)
        return;
    if (_count == 0) {
        list->SetOverlayIcon(window, nullptr, L"");
    } else {
        const QImage image = TrayIcon::countImage(_count, overlaySide);
        HICON icon = image.toHICON();
        const std::wstring description = QStringLiteral("읽지 않은 메시지 %1개").arg(_count).toStdWString();
        list->SetOverlayIcon(window, icon, description.c_str());
        // The taskbar keeps its own copy.
        if (icon)
            DestroyIcon(icon);
    }
    list->Release();
}

} // namespace quillo::desktop
