/*
 * Shows the characters of one kind at a time as tiles and reports the tapped code. Choosing a kind
 * goes through _show(), which redraws at once from the stored answers and starts a load only if
 * that kind was not requested before; _load() stores the answer and redraws. The current kind and
 * the stored answers decide which page of the stack is visible. pickCharacter() puts the sheet in
 * an overlay, waits for the choice and continues with the photo steps when that entry was tapped.
 */
#include "CharacterSheet.h"

#include "diagnostics/Async.h"
#include "service/CharacterCatalog.h"
#include "service/Characters.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

constexpr int kTile = 72;
constexpr int kFrame = 3;

// A character in a 3-unit frame, gold around the current avatar.
class CharacterTile : public QAbstractButton {
public:
    CharacterTile(const QString &code, bool current, QWidget *parent)
        : QAbstractButton(parent)
        , _current(current)
    {
        // The frame adds 3 on both sides of the 72-unit avatar: 72 + 2 × 3 = 78.
        const int outer = kTile + 2 * kFrame;
        setFixedSize(outer, outer);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(service::CharacterCatalog::instance().describe(code)
                          + (current ? QStringLiteral(" (지금 캐릭터)") : QString()));
        setObjectName(code);
        auto *avatar = new CharacterAvatar(code, kTile, false, std::nullopt, this);
        // The avatar covers most of the tile, so it must let the mouse through for the button
        // underneath to receive clicks.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->move(kFrame, kFrame);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_current && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_current ? theme::gold : QColor(230, 185, 74, 90), kFrame));
        // The line runs 1.5 inside the edge, the middle of its 3-unit pen, so the radius shrinks
        // by the same 1.5: 0.22 × 78 = 17.16 becomes 15.66.
        const double radius = characterRadius(kTile + 2 * kFrame);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    // The frame of a tile that is not current depends on underMouse(), so entering and leaving
    // both need a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    bool _current;
};

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    return textLabel(text, 13, theme::muted, parent);
}

} // namespace

CharacterSheet::CharacterSheet(service::CharacterFetch loader, const QString &currentCode, QWidget *parent)
    : QWidget(parent)
    , _loader(std::move(loader))
    , _current(currentCode)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(10);

    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(8, 6, true, chips);
    for (const service::CharacterKind &kind : service::characterKinds()) {
        auto *chip = new QPushButton(kind.label, chips);
        // _redraw() finds the selected chip by this name, so the prefix must be the same in both
        // places.
        chip->setObjectName(QStringLiteral("kind_") + kind.code);
        chip->setAccessibleName(kind.label);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        const QString code = kind.code;
        connect(chip, &QPushButton::clicked, this, [this, code] { _show(code); });
        flow->addWidget(chip);
        _chips.append(chip);
    }
    // This chip is left out of `_chips`, so _redraw() does not touch its check mark; its selection
    // follows the code the sheet was opened with.
    flow->addWidget(photoChip([this] { emit chosen(service::kPhotoPick); }, service::isPhotoAvatar(currentCode), chips));
    column->addWidget(chips);

    _offlineRow = new QWidget(this);
    auto *offline = new QHBoxLayout(_offlineRow);
    offline->setContentsMargins(0, 0, 0, 0);
    offline->addWidget(mutedLabel(QStringLiteral("서버에 연결할 수 없어 기본 캐릭터만 보입니다"), _offlineRow), 1);
    auto *retry = new QPushButton(QStringLiteral("다시 불러오기"), _offlineRow);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setAccessibleName(retry->text());
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] { _retry(); });
    offline->addWidget(retry);
    column->addWidget(_offlineRow);

    // _redraw() picks pages by index, so the order of adding is fixed: 0 waiting, 1 empty, 2 the
    // grid.
    _stack = new QStackedWidget(this);
    auto *waiting = new QWidget;
    auto *waitingLayout = new QVBoxLayout(waiting);
    _spinner = new Spinner(32, 3, waiting);
    waitingLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _stack->addWidget(waiting);
    _empty = mutedLabel(QStringLiteral("아직 이 종류의 캐릭터가 없습니다"), nullptr);
    _empty->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_empty);
    _scroll = new QScrollArea;
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid = new QWidget;
    _flow = new FlowLayout(12, 12, true, _grid);
    _scroll->setWidget(_grid);
    _stack->addWidget(_scroll);
    column->addWidget(_stack, 1);

    // A code that belongs to no kind opens the first one, so the list of kinds must not be empty.
    // _show() comes last because it redraws widgets created above.
    const std::optional<service::CharacterKind> first = service::kindOf(currentCode);
    _show(first ? first->code : service::characterKinds().first().code);
}

void CharacterSheet::_show(const QString &kind)
{
    _kind = kind;
    _redraw();
    // `_requested` covers running and finished loads alike, so returning to a kind shows its
    // stored answer or the spinner without asking again.
    if (_requested.contains(kind))
        return;
    _requested.insert(kind);
    diagnostics::runDetached(_load(kind));
}

// The kind is taken by value because the coroutine outlives the caller's reference. If two loads
// of one kind overlap, the first answer stored wins and the later one is ignored.
QCoro::Task<> CharacterSheet::_load(QString kind)
{
    QPointer<CharacterSheet> self(this);
    auto loading = service::CharacterCatalog::instance().load(_loader, kind);
    service::CharacterLoad result = co_await std::move(loading);
    // A retry meanwhile dropped this request: its own load stores the answer.
    if (!self || !self->_requested.contains(kind) || self->_loaded.contains(kind))
        co_return;
    // The answer is stored under its own kind, even if another is on view by now: _redraw() then
    // draws `_kind`, and this answer waits until its chip is clicked.
    self->_loaded.insert(kind, result);
    self->_redraw();
}

void CharacterSheet::_retry()
{
    // Both entries have to go: one would keep _show() from loading again, the other would keep the
    // old result on view and make _load() reject the new one.
    _requested.remove(_kind);
    _loaded.remove(_kind);
    _show(_kind);
}

QStringList CharacterSheet::shownCodes() const
{
    const auto found = _loaded.constFind(_kind);
    // The list is empty both for a kind still loading and for one without characters, so ask
    // loading() first to tell them apart.
    return found == _loaded.constEnd() ? QStringList() : found->codes;
}

bool CharacterSheet::loading() const
{
    return !_loaded.contains(_kind);
}

bool CharacterSheet::offline() const
{
    const auto found = _loaded.constFind(_kind);
    // A kind without an answer yet does not count as offline, so the retry row stays hidden while
    // the spinner shows.
    return found != _loaded.constEnd() && !found->fromServer;
}

void CharacterSheet::_redraw()
{
    for (QPushButton *chip : _chips) {
        const bool selected = chip->objectName() == QStringLiteral("kind_") + _kind;
        chip->setChecked(selected);
        setButtonKind(chip, selected ? ButtonKind::filled : ButtonKind::outlined);
    }
    _offlineRow->setVisible(offline());

    // Deleting a layout item does not delete its widget, so both are deleted, until takeAt()
    // returns null. The tiles go immediately, so _redraw() must not run from a tile's own click
    // handler; the chips and the retry button lie outside `_flow`.
    while (QLayoutItem *item = _flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (loading()) {
        _stack->setCurrentIndex(0);
        return;
    }
    const QStringList codes = shownCodes();
    if (codes.isEmpty()) {
        _stack->setCurrentIndex(1);
        return;
    }
    for (const QString &code : codes) {
        auto *tile = new CharacterTile(code, code == _current, _grid);
        connect(tile, &QAbstractButton::clicked, this, [this, code] { emit chosen(code); });
        _flow->addWidget(tile);
    }
    _stack->setCurrentIndex(2);
}

QCoro::Task<std::optional<QString>> pickCharacter(QWidget *context, QString currentCode,
                                                  service::CharacterFetch loader, AvatarUpload uploader)
{
    // The caller's widget can be destroyed while the sheet is open, and the photo steps still need
    // it afterwards.
    QPointer<QWidget> view(context);
    auto *sheet = new CharacterSheet(std::move(loader), currentCode);
    sheet->setObjectName(QStringLiteral("characterSheet"));
    QObject::connect(sheet, &CharacterSheet::chosen, sheet, [sheet](const QString &code) {
        // The overlay is looked up at the time of the tap, because the sheet is put into one only
        // by showSheet() below.
        if (Overlay *overlay = Overlay::of(sheet))
            overlay->finish(code);
    });
    const QVariant chosen = co_await showSheet(context, sheet, 0.7);
    if (!chosen.isValid())
        co_return std::nullopt;
    const QString code = chosen.toString();
    // `kPhotoPick` is a marker and not an avatar code, so it must not reach the caller; the photo
    // steps supply the real code or nothing.
    if (code != service::kPhotoPick)
        co_return code;
    if (!view)
        co_return std::nullopt;
    auto photo = pickAvatarPhoto(view, std::move(uploader));
    co_return co_await std::move(photo);
}

} // namespace quillo::ui
