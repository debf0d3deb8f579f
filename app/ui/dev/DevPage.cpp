/*
 * Builds the developer page: two preference switches, a table of status values, a server
 * connection test and the list of logged diagnostics, which can be shared or cleared. The
 * constructor creates the fixed widgets once, and refresh fills them from the preferences, the
 * server status, the chat service and the log, rebuilding the list of entries each time. Change
 * signals from those sources go through _scheduleRefresh, which merges bursts into one refresh.
 * The test and the clearing run as detached coroutines and check that the page still exists before
 * touching it again.
 */
#include "DevPage.h"

#include "config/Config.h"
#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "service/chat/ChatService.h"
#include "ui/dev/DiagStyle.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/ShareText.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SwitchRow.h"
#include "ui/kit/TextLines.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// Gives the host alone, leaving out the scheme, port and path of the service address.
QString hostName()
{
    return QUrl(config::serviceUrl()).host();
}

// One log entry: the kind's icon, "where · text" in at most 4 lines and the time under it. A long
// press, the context menu or its button action (a click, Space, a screen reader) copies the
// entry's text form.
class EntryRow : public QAbstractButton {
public:
    static constexpr int holdMs = 600;

    EntryRow(const diagnostics::DiagEntry &entry, QWidget *parent)
        : QAbstractButton(parent)
        , _entry(entry)
        , _text(entry.where + QStringLiteral(" · ") + entry.text)
    {
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this] { copy(); });
        setAccessibleName(QStringLiteral("[") + diagnostics::kindLabel(entry.kind) + QStringLiteral("] ") + _text);
        setAccessibleDescription(entryTime(entry.at));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The font is set on the row itself because fontMetrics() and _lines measure with it.
        setUnitFont(this, 13);
        _hold.setSingleShot(true);
        _hold.setInterval(holdMs);
        QObject::connect(&_hold, &QTimer::timeout, this, [this] { copy(); });
    }

    void copy()
    {
        QApplication::clipboard()->setText(_entry.toString());
        toast(this, QStringLiteral("이 줄을 복사했습니다"));
    }

    bool hasHeightForWidth() const override { return true; }
    // Must add up to what paintEvent draws: 8 above, the wrapped text, a gap of 2, one time line
    // in the smaller font and 8 below. A two-line text thus takes 18 pixels plus two text lines
    // and the time line. The 44 taken off the width is 40 for the icon side and 4 at the right
    // edge.
    int heightForWidth(int width) const override
    {
        return 8 + _lines(width - 44).size() * fontMetrics().lineSpacing() + 2 + QFontMetrics(unitFont(11)).lineSpacing() + 8;
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus() || isDown())
            painter.fillRect(rect(), QColor(230, 185, 74, 24));
        const DiagStyle style = diagStyle(_entry.kind);
        paintIcon(painter, style.icon, QRectF(12, 10, 20, 20), style.color);
        painter.setPen(theme::text);
        painter.setFont(font());
        int y = 8;
        const int line = fontMetrics().lineSpacing();
        for (const QString &text : _lines(width() - 44)) {
            painter.drawText(QRect(40, y, width() - 44, line), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += line;
        }
        painter.setPen(theme::muted);
        painter.setFont(unitFont(11));
        painter.drawText(QRect(40, y + 2, width() - 44, QFontMetrics(unitFont(11)).lineSpacing()), Qt::AlignLeft,
                         entryTime(_entry.at));
    }
    // The timer runs beside the normal press handling: the base class marks the row as down, and
    // the timer copies if the button is still held after 600 ms. Other mouse buttons do not start
    // it.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            _hold.start();
        QAbstractButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A long press has copied already: the release is no click.
        if (_hold.isActive()) {
            // Stopped before the base class emits clicked, so a release at 200 ms copies once
            // through the click and not again when 600 ms are reached.
            _hold.stop();
            QAbstractButton::mouseReleaseEvent(event);
        } else {
            // Clears the pressed look by hand because the base class, which would also emit
            // clicked, is skipped.
            setDown(false);
        }
    }
    void contextMenuEvent(QContextMenuEvent *) override { copy(); }

private:
    // Widths below 40 are raised to 40 so that wrapping keeps some room: a row 60 wide would
    // otherwise ask for 16.
    QStringList _lines(int width) const
    {
        return wrappedLines(_text, font(), qMax(40, width), 4);
    }

    diagnostics::DiagEntry _entry;
    QString _text;
    QTimer _hold;
};

QPushButton *iconButton(Icon icon, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(iconOf(icon, theme::gold, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(name);
    button->setAccessibleName(name);
    setButtonKind(button, ButtonKind::text);
    return button;
}

} // namespace

QString _stateName(service::ServerState state)
{
    return service::stateLabel(state);
}

// Local time as month/day hour:minute, with only the minute padded: five past nine on 7 March
// becomes "3/7 9:05".
QString expiryText(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("%1/%2 %3:%4")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour())
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

// Like expiryText but with seconds and a padded hour, so two seconds after that same moment reads
// "3/7 09:05:02".
QString entryTime(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("%1/%2 %3:%4:%5")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(local.time().second(), 2, 10, QLatin1Char('0'));
}

DevPage::DevPage(service::ChatService &chat, QWidget *parent)
    : Page(QStringLiteral("개발자 환경"), parent)
    , _chat(chat)
    , _version(config::versionText())
{
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 40);
    column->setSpacing(0);

    prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
    column->addWidget(new GroupHeading(QStringLiteral("설정"), inner));
    _detail = new SwitchRow(QStringLiteral("상세 오류 출력"),
                            QStringLiteral("오류 문장 아래에 원래 오류 내용(서버 응답·영문 오류)을 함께 보여 줍니다"), inner);
    _detail->setObjectName(QStringLiteral("dev_detail"));
    // Listens to clicked, which setChecked does not emit, so refresh can set the switch from the
    // preferences without writing them back.
    connect(_detail, &QAbstractButton::clicked, this,
            [](bool on) { diagnostics::runDetached(prefs::AppPrefs::instance().setDevDetail(on)); });
    column->addWidget(_detail);
    _debug = new SwitchRow(QStringLiteral("디버깅 모드"),
                           QStringLiteral("요청·연결·메시지 받음 같은 작은 기록도 남기고 화면 위쪽에 잠깐 띄웁니다"), inner);
    _debug->setObjectName(QStringLiteral("dev_debug"));
    connect(_debug, &QAbstractButton::clicked, this,
            [](bool on) { diagnostics::runDetached(prefs::AppPrefs::instance().setDevDebug(on)); });
    column->addWidget(_debug);

    column->addWidget(new GroupHeading(QStringLiteral("현재 상태"), inner));
    auto *values = new QVBoxLayout;
    values->setContentsMargins(20, 0, 20, 0);
    values->setSpacing(0);
    // These labels are the keys refresh uses for its values, so a label changed here must change
    // there as well.
    for (const QString &label : {QStringLiteral("앱 버전"), QStringLiteral("서버"), QStringLiteral("서버 상태"),
                                 QStringLiteral("실시간 연결"), QStringLiteral("로그인 만료")})
        _row(values, label);
    column->addLayout(values);
    auto *testRow = new QWidget(inner);
    auto *testLayout = new QHBoxLayout(testRow);
    testLayout->setContentsMargins(0, 0, 20, 0);
    _test = new ActionRow(Icon::networkCheck, QStringLiteral("서버 연결 시험"), testRow);
    _test->setObjectName(QStringLiteral("serverTest"));
    connect(_test, &QAbstractButton::clicked, this, [this] { _checkServer(); });
    testLayout->addWidget(_test, 1);
    _spinner = new Spinner(18, 2, testRow);
    _spinner->hide();
    testLayout->addWidget(_spinner);
    column->addWidget(testRow);

    auto *logHead = new QHBoxLayout;
    logHead->setContentsMargins(0, 0, 12, 0);
    _heading = new GroupHeading({}, inner);
    logHead->addWidget(_heading, 1);
    _share = iconButton(Icon::share, QStringLiteral("공유"), inner);
    _share->setObjectName(QStringLiteral("share"));
    connect(_share, &QPushButton::clicked, this, [this] { diagnostics::runDetached(shareText(this, QStringLiteral("Quillo 개발자 기록"), _report())); });
    logHead->addWidget(_share, 0, Qt::AlignBottom);
    _clear = iconButton(Icon::trash, QStringLiteral("지우기"), inner);
    _clear->setObjectName(QStringLiteral("clear"));
    connect(_clear, &QPushButton::clicked, this, [this] { _clearLog(); });
    logHead->addWidget(_clear, 0, Qt::AlignBottom);
    column->addLayout(logHead);
    _entriesHolder = new QVBoxLayout;
    column->addLayout(_entriesHolder);
    column->addStretch(1);
    scroll->setWidget(inner);
    setBody(scroll);

    // The sources only ask for a refresh and pass no data on; refresh reads the current state
    // itself. With the page as context, the connections end when it is destroyed.
    connect(&diagnostics::Diagnostics::instance(), &diagnostics::Diagnostics::events, this, [this] { _scheduleRefresh(); });
    connect(&service::ServerStatus::instance(), &service::ServerStatus::changes, this, [this] { _scheduleRefresh(); });
    connect(&_chat, &service::ChatService::connection, this, [this] { _scheduleRefresh(); });
    connect(&prefs, &prefs::AppPrefs::devDetailChanged, this, [this] { _scheduleRefresh(); });
    connect(&prefs, &prefs::AppPrefs::devDebugChanged, this, [this] { _scheduleRefresh(); });
    // Comes last because it writes to the widgets made above; until then the value labels and the
    // log heading are empty.
    refresh();
}

// Adds one label and value pair, with the value left empty for refresh. The label also serves as
// the row's object name and as the key in _values, so a repeated label would replace the earlier
// entry and leave its row blank.
void DevPage::_row(QVBoxLayout *column, const QString &label)
{
    auto *row = new QWidget;
    row->setObjectName(label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    auto *name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    setUnitFont(name, 15);
    layout->addWidget(name);
    layout->addStretch(1);
    auto *value = new QLabel(row);
    value->setTextFormat(Qt::PlainText);
    setUnitFont(value, 14);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = value->palette();
    palette.setColor(QPalette::WindowText, theme::muted);
    value->setPalette(palette);
    layout->addWidget(value, 1);
    _values.insert(label, value);
    column->addWidget(row);
}

QString DevPage::statusValue(const QString &label) const
{
    QLabel *value = _values.value(label);
    return value ? value->text() : QString();
}

QString DevPage::logHeading() const
{
    return _heading->text();
}

// children() also holds the layout and the note or empty label, so the cast picks out the rows. It
// is a dynamic_cast because EntryRow has no Q_OBJECT macro, which qobject_cast needs.
QList<QWidget *> DevPage::entryRows() const
{
    QList<QWidget *> rows;
    if (_entries)
        for (QObject *child : _entries->children())
            if (auto *row = dynamic_cast<EntryRow *>(child))
                rows << row;
    return rows;
}

// Waits for the event loop to come round, so five signals in one pass cause one rebuild of the
// list instead of five. The timer is bound to the page and does not fire once the page is gone.
void DevPage::_scheduleRefresh()
{
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before refresh, so that a signal arriving while it runs queues another pass
        // instead of being lost.
        _refreshQueued = false;
        refresh();
    });
}

void DevPage::refresh()
{
    prefs::AppPrefs &prefs = prefs::AppPrefs::instance();
    _detail->setChecked(prefs.devDetail());
    _debug->setChecked(prefs.devDebug());
    // Fills one row and names it "label value" for screen readers. The label must have been added
    // by _row before, since the looked-up pointer is used directly.
    const auto set = [this](const QString &label, const QString &text) {
        QLabel *value = _values.value(label);
        value->setText(text);
        value->parentWidget()->setAccessibleName(label + QStringLiteral(" ") + text);
    };
    set(QStringLiteral("앱 버전"), _version);
    set(QStringLiteral("서버"), hostName());
    set(QStringLiteral("서버 상태"), _stateName(service::ServerStatus::instance().state()));
    set(QStringLiteral("실시간 연결"), _chat.isConnected() ? QStringLiteral("연결됨") : QStringLiteral("끊김 (다시 연결하는 중)"));
    set(QStringLiteral("로그인 만료"), expiryText(_chat.session().expiresAt));

    // Empty until a first test has finished; during a later test the previous result stays visible
    // while the spinner takes the place of the chevron.
    _test->setSubtitle(_result.value_or(QString()));
    _test->setChevron(!_testing);
    _spinner->setVisible(_testing);

    const QList<diagnostics::DiagEntry> &entries = diagnostics::Diagnostics::instance().entries();
    _heading->setText(QStringLiteral("최근 오류 목록 (") + QString::number(entries.size()) + QStringLiteral("건)"));
    _share->setEnabled(!entries.isEmpty());
    _clear->setEnabled(!entries.isEmpty());

    // The list is replaced as a whole, so rows obtained from an earlier entryRows() call must not
    // be used after a refresh.
    discardLater(_entries);
    _entries = new QWidget;
    _entries->setObjectName(QStringLiteral("entries"));
    auto *column = new QVBoxLayout(_entries);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    if (entries.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("기록이 없습니다"), _entries);
        none->setTextFormat(Qt::PlainText);
        none->setObjectName(QStringLiteral("empty"));
        none->setAlignment(Qt::AlignCenter);
        setUnitFont(none, 14);
        QPalette palette = none->palette();
        palette.setColor(QPalette::WindowText, theme::muted);
        none->setPalette(palette);
        column->addSpacing(24);
        column->addWidget(none);
    } else {
        auto *note = new QLabel(QStringLiteral("새 기록이 위에 옵니다. 길게 누르거나 오른쪽 단추로 누르면 그 줄을 복사합니다."), _entries);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setContentsMargins(12, 0, 12, 6);
        setUnitFont(note, 12);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, theme::muted);
        note->setPalette(palette);
        column->addWidget(note);
        for (const diagnostics::DiagEntry &entry : entries)
            column->addWidget(_entry(entry));
    }
    _entriesHolder->addWidget(_entries);
}

QWidget *DevPage::_entry(const diagnostics::DiagEntry &entry)
{
    return new EntryRow(entry, _entries);
}

// Plain text for sharing: a title, the app version with host and user name, the connection state,
// an empty line, then the log entries in stored order.
QString DevPage::_report() const
{
    QStringList lines;
    lines << QStringLiteral("Quillo 개발자 기록");
    lines << QStringLiteral("앱 ") + _version + QStringLiteral(" · 서버 ") + hostName() + QStringLiteral(" · ") + idText(_chat.me().username);
    lines << QStringLiteral("서버 상태 ") + _stateName(service::ServerStatus::instance().state()) + QStringLiteral(" · 실시간 연결 ")
                 + (_chat.isConnected() ? QStringLiteral("연결됨") : QStringLiteral("끊김"));
    lines << QString();
    for (const diagnostics::DiagEntry &entry : diagnostics::Diagnostics::instance().entries())
        lines << entry.toString();
    return lines.join(QLatin1Char('\n'));
}

// Clicks during a running test are ignored, so at most one probe started from this page is under
// way.
void DevPage::_checkServer()
{
    if (_testing)
        return;
    diagnostics::runDetached(_checking());
}

QCoro::Task<> DevPage::_checking()
{
    QPointer<DevPage> self(this);
    // Set before the first wait, so a second click already finds the flag, and the refresh shows
    // the spinner at once.
    _testing = true;
    refresh();
    auto probing = service::ServerStatus::instance().probe(true);
    const service::ProbeResult result = co_await std::move(probing);
    // The page may have been closed during the probe; from here on its members may be reached only
    // through self.
    if (!self)
        co_return;
    self->_testing = false;
    self->_result = _stateName(result.state) + QStringLiteral(" ") + result.text;
    self->refresh();
}

void DevPage::_clearLog()
{
    diagnostics::runDetached(_clearing());
}

QCoro::Task<> DevPage::_clearing()
{
    QPointer<DevPage> self(this);
    const bool sure = co_await confirmDialog(this, QStringLiteral("지우기"), QStringLiteral("기록을 모두 지울까요?"));
    if (!sure)
        co_return;
    // The log belongs to the application, so it is cleared even if the page closed while the
    // dialog was open; only the redraw needs the page.
    diagnostics::Diagnostics::instance().clear();
    if (self)
        self->refresh();
}

} // namespace quillo::ui
