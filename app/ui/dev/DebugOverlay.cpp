/*
 * Shows incoming diagnostic entries as translucent boxes over a content widget that fills the
 * overlay. The events signal of Diagnostics feeds _add, which keeps an entry only while the debug
 * switch is on, gives it an id and starts a timer that removes it by that id. A change to _shown
 * must be followed by _layout, because the column holds no entries of its own: it reads the
 * overlay's list both to measure its height and to paint.
 */
#include "DebugOverlay.h"

#include "prefs/AppPrefs.h"
#include "ui/dev/DiagStyle.h"
#include "ui/kit/TextLines.h"
#include "ui/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

namespace quillo::ui {

namespace {
constexpr int kSide = 8;
constexpr int kTop = 60;   // just under a title bar
constexpr int kGap = 3;
constexpr int kPadH = 10;
constexpr int kPadV = 6;

} // namespace

// The painted column of entries; it takes no pointer input.
class DebugColumn : public QWidget {
public:
    explicit DebugColumn(DebugOverlay *overlay)
        : QWidget(overlay)
        , _overlay(overlay)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("debugColumn"));
    }

    // Repeats the wrapping and spacing of paintEvent, so the two must change together or boxes get
    // clipped. The gap is added only between boxes: two one-line entries need 2 * (line + 12) + 3
    // pixels, and an empty list needs 0.
    int neededHeight() const
    {
        const QFont font = unitFont(11);
        const int line = QFontMetrics(font).lineSpacing();
        int height = 0;
        for (const auto &shown : _overlay->_shown) {
            const int lines = int(wrappedLines(DebugOverlay::lineOf(shown.entry), font, width() - 2 * kPadH, 2).size());
            height += (height ? kGap : 0) + lines * line + 2 * kPadV;
        }
        return height;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = unitFont(11);
        painter.setFont(font);
        const int line = QFontMetrics(font).lineSpacing();
        int y = 0;
        for (const auto &shown : _overlay->_shown) {
            const QStringList lines = wrappedLines(DebugOverlay::lineOf(shown.entry), font, width() - 2 * kPadH, 2);
            const int box = int(lines.size()) * line + 2 * kPadV;
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.85)));
            painter.drawRoundedRect(QRectF(0, y, width(), box), 6, 6);
            painter.setPen(diagStyle(shown.entry.kind).color);
            int ty = y + kPadV;
            for (const QString &text : lines) {
                painter.drawText(QRect(kPadH, ty, width() - 2 * kPadH, line), Qt::AlignLeft | Qt::AlignVCenter, text);
                ty += line;
            }
            y += box + kGap;
        }
    }

private:
    DebugOverlay *_overlay;
};

DebugOverlay::DebugOverlay(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , _column(new DebugColumn(this))
{
    setContent(content);
    connect(&diagnostics::Diagnostics::instance(), &diagnostics::Diagnostics::events, this, &DebugOverlay::_add);
    _column->hide();
}

void DebugOverlay::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, or the code below would schedule the widget in
    // use for deletion.
    if (_content == content)
        return;
    if (_content)
        _content->deleteLater();
    _content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    // The new content became the topmost child, so the column has to be lifted above it again.
    _column->raise();
}

QWidget *DebugOverlay::column() const
{
    return _column;
}

QString DebugOverlay::lineOf(const diagnostics::DiagEntry &entry)
{
    return QStringLiteral("[") + diagnostics::kindLabel(entry.kind) + QStringLiteral("] ") + entry.where
           + QStringLiteral(" · ") + entry.text;
}

QStringList DebugOverlay::shownLines() const
{
    QStringList lines;
    for (const Shown &shown : _shown)
        lines << lineOf(shown.entry);
    return lines;
}

void DebugOverlay::_add(const diagnostics::DiagEntry &entry)
{
    // isLoaded comes first so that the preferences are not read before they are loaded. Entries
    // already up when the switch goes off stay until their timers end.
    if (!prefs::AppPrefs::isLoaded() || !prefs::AppPrefs::instance().devDebug())
        return;
    // Ids are not reused, so a timer whose entry was already pushed out by newer ones finds
    // nothing to remove.
    const quint64 id = _next++;
    _shown.append({id, entry});
    while (_shown.size() > maxShown)
        _shown.removeFirst();
    // The timer belongs to the overlay: it does nothing once the overlay is gone.
    QTimer::singleShot(shownMs, this, [this, id] { _remove(id); });
    _layout();
}

void DebugOverlay::_remove(quint64 id)
{
    _shown.removeIf([id](const Shown &shown) { return shown.id == id; });
    _layout();
}

void DebugOverlay::_layout()
{
    // The width has to be set before neededHeight runs, because wrapping depends on it: an overlay
    // 400 wide gives a column of 384 and text of 364.
    _column->setGeometry(kSide, kTop, qMax(0, width() - 2 * kSide), 0);
    _column->setFixedHeight(_column->neededHeight());
    _column->setVisible(!_shown.isEmpty());
    _column->setAccessibleName(shownLines().join(QLatin1Char('\n')));
    _column->raise();
    _column->update();
}

void DebugOverlay::resizeEvent(QResizeEvent *event)
{
    if (_content)
        _content->setGeometry(rect());
    _layout();
    QWidget::resizeEvent(event);
}

} // namespace quillo::ui
