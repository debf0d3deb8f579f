#include "QuickSwitcher.h"

#include "ui/home/AvatarTiles.h"
#include "ui/home/PaintedList.h"
#include "ui/home/QuickMatch.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TextField.h"

#include <QAbstractItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::ui {

namespace {

constexpr int kRowHeight = 56;
constexpr int kAvatar = 36;
constexpr int kPadX = 12;

QString kindText(const QuickTarget &target)
{
    return target.kind == QuickTarget::Kind::friend_ ? QStringLiteral("친구") : QStringLiteral("대화방");
}

class QuickDelegate : public QAbstractItemDelegate {
public:
    QuickDelegate(const QuickSwitcher *switcher, QObject *parent)
        : QAbstractItemDelegate(parent)
        , _switcher(switcher)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QuickTarget &target = _switcher->model()->rowAt(index.row());
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (index.row() == _switcher->current())
            painter->fillRect(row, theme::raised);
        else if (option.state & QStyle::State_MouseOver)
            painter->fillRect(row, QColor(255, 255, 255, 10));
        const QRectF avatar(row.left() + kPadX, row.top() + (row.height() - kAvatar) / 2.0, kAvatar, kAvatar);
        AvatarTiles::instance().paint(*painter, avatar, target.avatar, target.group);
        const QFont kindFont = unitFont(12);
        const QString kind = kindText(target);
        const int kindWidth = QFontMetrics(kindFont).horizontalAdvance(kind);
        painter->setFont(kindFont);
        painter->setPen(theme::muted);
        painter->drawText(QRect(row.right() - kPadX - kindWidth, row.top(), kindWidth, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, kind);
        const QFont titleFont = unitFont(15, QFont::DemiBold);
        const int left = int(avatar.right()) + kPadX;
        const QRect titleBox(left, row.top(), row.right() - kPadX - kindWidth - 8 - left, row.height());
        painter->setFont(titleFont);
        painter->setPen(theme::text);
        painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(target.title, Qt::ElideRight, titleBox.width()));
        painter->restore();
    }

private:
    const QuickSwitcher *_switcher;
};

} // namespace

QList<QuickTarget> quickFilter(const QList<QuickTarget> &targets, const QString &query)
{
    QList<std::pair<int, QuickTarget>> found;
    for (const QuickTarget &target : targets) {
        const int at = quickMatch(target.title, query);
        if (at >= 0)
            found.append({at == 0 ? 0 : 1, target});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QuickTarget> result;
    result.reserve(found.size());
    for (const auto &[rank, target] : found)
        result.append(target);
    return result;
}

QVariant QuickTargetModel::rowData(const QuickTarget &target, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return target.title;
    case Qt::AccessibleTextRole:
        return target.title + QStringLiteral(", ") + kindText(target);
    default:
        return {};
    }
}

QuickSwitcher::QuickSwitcher(QList<QuickTarget> targets, QWidget *parent)
    : QWidget(parent)
    , _targets(std::move(targets))
{
    setAccessibleName(QStringLiteral("빠른 이동"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("빠른 이동"), this);
    title->setTextFormat(Qt::PlainText);
    setUnitFont(title, 17, QFont::Bold);
    column->addWidget(title);
    _field = new QLineEdit(this);
    _field->setPlaceholderText(QStringLiteral("대화방·친구 이름 (초성도 됩니다)"));
    _field->setAccessibleName(QStringLiteral("대화방·친구 찾기"));
    enableClearButton(_field);
    setUnitFont(_field, 16);
    column->addWidget(_field);
    _model = new QuickTargetModel(this);
    _list = new PaintedList(this);
    _list->setAccessibleName(QStringLiteral("찾은 대화방·친구"));
    _list->setModel(_model);
    _list->setItemDelegate(new QuickDelegate(this, _list));
    _list->setUniformItemSizes(true);
    _list->setFixedHeight(kRowHeight * 6);
    column->addWidget(_list);

    connect(_field, &QLineEdit::textChanged, this, &QuickSwitcher::_filter);
    connect(_list, &PaintedList::tapped, this, [this](const QModelIndex &index) { _choose(index.row()); });
    _field->installEventFilter(this);
    _filter();
}

void QuickSwitcher::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The dialog takes the focus as it opens; typing goes to the search box.
    QTimer::singleShot(0, _field, [field = _field] { field->setFocus(Qt::PopupFocusReason); });
}

void QuickSwitcher::_filter()
{
    _model->setRows(quickFilter(_targets, _field->text()));
    _current = _model->rowCount() > 0 ? 0 : -1;
    if (_current >= 0)
        _list->scrollTo(_model->index(_current, 0));
    _list->viewport()->update();
}

void QuickSwitcher::_move(int by)
{
    if (_model->rowCount() == 0)
        return;
    _current = qBound(0, _current + by, _model->rowCount() - 1);
    _list->scrollTo(_model->index(_current, 0));
    _list->viewport()->update();
}

void QuickSwitcher::_choose(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    const QuickTarget &chosen = _model->rowAt(row);
    for (int i = 0; i < _targets.size(); ++i) {
        const QuickTarget &target = _targets.at(i);
        if (target.kind == chosen.kind && target.id == chosen.id) {
            if (Overlay *overlay = Overlay::of(this))
                overlay->finish(i);
            return;
        }
    }
}

bool QuickSwitcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            _move(-1);
            return true;
        case Qt::Key_Down:
            _move(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            _choose(_current);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillo::ui
