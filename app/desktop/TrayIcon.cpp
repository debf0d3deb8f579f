#include "TrayIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace quillo::desktop {

namespace {

const QString markPath = QStringLiteral(":/assets/icon.png");
const QColor badgeColor(0xE5, 0x3B, 0x3B);

} // namespace

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
{
    _open = _menu.addAction(QStringLiteral("열기"));
    _quit = _menu.addAction(QStringLiteral("종료"));
    _menu.setAccessibleName(QStringLiteral("Quillo 메뉴"));
    connect(_open, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    _icon.setContextMenu(&_menu);
    connect(&_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
    setCount(0);
}

void TrayIcon::setCount(int count)
{
    count = std::max(count, 0);
    if (count == _count)
        return;
    _count = count;
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(badgeImage(count, side)));
    _icon.setIcon(icon);
    _icon.setToolTip(count ? QStringLiteral("Quillo · 읽지 않은 메시지 %1개").arg(count) : QStringLiteral("Quillo"));
}

void TrayIcon::setVisible(bool visible)
{
    _icon.setVisible(visible && isAvailable());
}

QString TrayIcon::badgeText(int count)
{
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

namespace {

// A pill with the count, wide enough for "99+", its lower right corner at `corner`.
void paintBadge(QPainter &painter, const QString &text, int side, int height, QPointF corner)
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(7, height * 9 / 11));
    const QFontMetrics metrics(font);
    const int width = std::min(side, std::max(height, metrics.horizontalAdvance(text) + height / 2));
    const QRectF pill(corner.x() - width, corner.y() - height, width, height);
    QPainterPath path;
    path.addRoundedRect(pill, height / 2.0, height / 2.0);
    painter.fillPath(path, badgeColor);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
}

} // namespace

QImage TrayIcon::badgeImage(int count, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, side, side), QImage(markPath));
    const QString text = badgeText(count);
    if (!text.isEmpty())
        paintBadge(painter, text, side, std::max(9, side * 11 / 20), QPointF(side, side));
    return image;
}

QImage TrayIcon::countImage(int count, int side)
{
    const QString text = badgeText(count);
    if (text.isEmpty())
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred: the taskbar puts the overlay in the corner of the button by itself.
    const int height = text.size() > 1 ? side * 3 / 4 : side;
    paintBadge(painter, text, side, height, QPointF(side, (side + height) / 2.0));
    return image;
}

} // namespace quillo::desktop
