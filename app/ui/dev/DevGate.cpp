/*
 * Decides when a tap may open a page: at once when the process-wide unlock flag is set, after a
 * quick run of taps, or after a correct pass code. A tap in the locked state either completes the
 * run or restarts the pause timer, whose timeout leads through _afterPause to the password dialog.
 * Both ways end by setting the flag and calling _open. The prompt is a coroutine, so the view is
 * held through QPointer across its waits.
 */
#include "DevGate.h"

#include "config/Config.h"
#include "diagnostics/Async.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/TextField.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Toast.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

bool &unlockedFlag()
{
    static bool flag = false;
    return flag;
}

// Milliseconds since the first call, from a clock meant for intervals, so tap spacing does not
// follow changes to the system time.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

DevGate::DevGate(QObject *parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(pauseMs);
}

bool DevGate::unlocked()
{
    return unlockedFlag();
}

void DevGate::resetUnlocked()
{
    unlockedFlag() = false;
}

void DevGate::_open(QWidget *context, const std::function<Page *()> &pageBuilder)
{
    if (context && pageBuilder)
        diagnostics::runDetached(openPage(context, pageBuilder()));
}

void DevGate::tap(QWidget *context, std::function<Page *()> pageBuilder)
{
    if (unlockedFlag()) {
        _open(context, pageBuilder);
        return;
    }
    const qint64 now = nowMs();
    // Taps exactly 3000 ms old still count. Six taps 650 ms apart do not unlock: at the sixth, the
    // first is 3250 ms old and is dropped, leaving five.
    _taps.removeIf([now](qint64 at) { return now - at > windowMs; });
    _taps.append(now);
    _timer.stop();
    // Drops the handler of the tap before, or one timeout would run a handler for each tap made so
    // far and ask more than once.
    disconnect(_pending);
    if (_taps.size() < quickTaps) {
        QPointer<QWidget> view(context);
        _pending = connect(&_timer, &QTimer::timeout, this, [this, view, pageBuilder] {
            _taps.clear();
            if (view)
                diagnostics::runDetached(_afterPause(view, pageBuilder));
        });
        _timer.start();
        return;
    }
    _taps.clear();
    unlockedFlag() = true;
    _open(context, pageBuilder);
}

// The parameters are taken by value so the coroutine's frame keeps its own copies while the dialog
// is open. The flag is set even if the view has gone meanwhile; the next tap then opens the page
// directly.
QCoro::Task<> DevGate::_afterPause(QPointer<QWidget> context, std::function<Page *()> pageBuilder)
{
    const bool yes = co_await _askPassword(context);
    if (!yes)
        co_return;
    unlockedFlag() = true;
    if (context)
        _open(context, pageBuilder);
}

QCoro::Task<bool> DevGate::_askPassword(QWidget *context)
{
    QPointer<QWidget> view(context);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *heading = new QLabel(QStringLiteral("개발자 환경"), content);
    heading->setTextFormat(Qt::PlainText);
    setUnitFont(heading, 20, QFont::Bold);
    column->addWidget(heading);
    auto *field = new TextField(QStringLiteral("비밀번호"), {}, content);
    field->setObjectName(QStringLiteral("passcode"));
    field->setSecret(true);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), content);
    cancel->setObjectName(QStringLiteral("cancel"));
    setButtonKind(cancel, ButtonKind::text);
    auto *confirm = new QPushButton(QStringLiteral("확인"), content);
    confirm->setObjectName(QStringLiteral("confirm"));
    setButtonKind(confirm, ButtonKind::filled);
    for (QPushButton *button : {cancel, confirm}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    auto *dialog = new Dialog(context, content);
    dialog->setObjectName(QStringLiteral("devPasscode"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(false); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, field] { dialog->finish(field->text()); });
    QObject::connect(field->input(), &QLineEdit::returnPressed, dialog, [dialog, field] { dialog->finish(field->text()); });
    field->input()->setFocus();

    const QVariant answer = co_await dialog->result();
    // Confirm and Return finish with the text, Cancel with a bool. An answer that is not a string
    // counts as a refusal and shows no message.
    if (answer.typeId() != QMetaType::QString)
        co_return false;
    // The pass code is a build setting, never part of the code.
    if (answer.toString() == config::devPasscode())
        co_return true;
    if (view)
        toast(view, QStringLiteral("비밀번호가 맞지 않습니다"));
    co_return false;
}

} // namespace quillo::ui
