// The chat screen's own costs, without a server (headless, offscreen):
//   1. opening a room of 100 messages until its first frame is painted;
//   2. the frame time while scrolling a room of 2,000 messages from the bottom to the top.
// Rooms hold a realistic mix: short and long texts, emoji, stickers, files and deleted messages.
#include "QuilloAssets.h"
#include "prefs/AppPrefs.h"
#include "service/chat/ChatService.h"
#include "service/chat/RoomData.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/MessageView.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <QCoroTask>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace quillo;

namespace {

// Fills the room by writing straight into its RoomData, with no service involved. Everything
// except the start time follows from the count and the user id, so repeated runs measure the same
// content.
service::ChatRoom makeRoom(int count, const QString &me)
{
    service::ChatRoom room(QStringLiteral("bench-room"), true, QStringLiteral("bench-group"));
    service::RoomData &d = room._data();
    d.title = QStringLiteral("벤치 모임");
    const QStringList people{me, QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")};
    for (const QString &id : people) {
        service::Person person;
        person.id = id;
        person.name = QStringLiteral("사람 ") + id;
        person.bubble = id == me ? QStringLiteral("#E6B94A") : QStringLiteral("#2F6BD8");
        d.people.insert(id, person);
        d.reads.insert(id, 0);
    }
    const QStringList stickers = ui::stickerSets().first().ids;
    // Starts far enough back that every message lies in the past: 2,000 messages start 7 days ago
    // and, at 97 seconds apart, span a little over 2 days.
    const QDateTime start = QDateTime::currentDateTime().addDays(-count / 300 - 1);
    for (int i = 0; i < count; ++i) {
        service::ChatMessage m;
        m.id = QStringLiteral("m%1").arg(i);
        m.seq = i + 1;
        // Senders change every three messages: 0 to 2 come from the user, 3 to 5 from u1, and 12
        // to 14 from the user again.
        m.senderId = people[(i / 3) % people.size()];
        m.senderName = m.senderId;
        m.time = start.addSecs(i * 97);
        // Each run of ten holds one sticker, one file, one long text, one short reply and six
        // plain messages.
        switch (i % 10) {
        case 3:
            m.t = QStringLiteral("sticker");
            // Needs at least one sticker in the first set, since the remainder is taken by its
            // size.
            m.extra.insert(QStringLiteral("id"), stickers.value(i % stickers.size()));
            break;
        case 6:
            m.t = QStringLiteral("file");
            m.extra = {{"id", QStringLiteral("f%1").arg(i)}, {"day", "20260101"}, {"name", "보고서 최종.pdf"}, {"size", "482133"}};
            break;
        case 8:
            m.t = QStringLiteral("text");
            // The length varies from one to three copies: message 8 gets three, 18 gets one and 28
            // gets two.
            m.body = QStringLiteral("조금 긴 메시지입니다. 여러 줄로 넘어가는 글이 화면에서 어떻게 보이는지 확인합니다. 😀👍🏽 ").repeated(1 + i % 3);
            break;
        case 9:
            m.t = QStringLiteral("text");
            // Every second short reply is deleted: 9 and 29 are, 19 and 39 are not.
            m.deleted = i % 20 == 9;
            m.body = QStringLiteral("짧은 답");
            break;
        default:
            m.t = QStringLiteral("text");
            m.body = QStringLiteral("메시지 %1 안녕하세요").arg(i);
        }
        d.insertMessage(m);
    }
    // Sequence numbers run from 1 to count, so this matches the last message inserted.
    d.lastSeq = count;
    return room;
}

// Picks the nearest rank instead of interpolating: for 15 values, 0.5 gives index 7, the true
// median, and 0.95 gives index 13, the second largest. The vector is taken by value, so sorting
// leaves the caller's order alone.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    assets::init();
    ui::applyTheme(app);
    // The chat screen reads per-room preferences (mute); a scratch file keeps the user's own apart.
    QTemporaryDir prefsDir;
    // Blocks until the preferences are loaded, so they are in place before the first chat page is
    // built.
    QCoro::waitFor(prefs::AppPrefs::load(prefsDir.filePath(QStringLiteral("prefs.ini"))));
    service::ChatSettings settings;
    settings.baseUrl = QStringLiteral("http://127.0.0.1:9");
    settings.serverKey = QStringLiteral("00000000000000000000000000000000");
    // The pages take a service, but start is not called on it here; the messages come from
    // makeRoom.
    service::ChatService chat(settings);

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *root = new ui::Navigator(&window);
    column->addWidget(root);
    window.resize(420, 800);
    window.show();
    (void)root->push(new ui::Page(QStringLiteral("홈")), false);
    // Handles the events of showing the window now, so that they don't count towards the first
    // timed run.
    app.processEvents();

    // 1. Open a room of 100 messages to its first painted frame (median of 15 runs).
    std::vector<double> opens;
    for (int run = 0; run < 15; ++run) {
        // Built before the timer starts, so the figure covers creating the page, pushing it and
        // painting, but not making up the messages.
        service::ChatRoom room = makeRoom(100, chat.userId());
        QElapsedTimer timer;
        timer.start();
        auto *page = new ui::ChatPage(&chat, room);
        (void)root->push(page, false);
        // repaint() paints before it returns, while update() would only schedule a paint and the
        // clock would stop too early.
        window.repaint();
        opens.push_back(timer.nsecsElapsed() / 1e6);
        root->pop();
        // Clears queued events outside the timed part, so one run's leftovers don't slow the next.
        app.processEvents();
    }
    std::printf("open room of 100 messages to first frame: median %.1f ms, p95 %.1f ms\n",
                percentile(opens, 0.5), percentile(opens, 0.95));

    // 2. Scroll 2,000 messages from the bottom to the top, one frame per 40 pixels.
    for (const QSize size : {QSize(420, 600), QSize(1200, 800)}) {
        window.resize(size);
        service::ChatRoom big = makeRoom(2000, chat.userId());
        QElapsedTimer openTimer;
        openTimer.start();
        auto *page = new ui::ChatPage(&chat, big);
        (void)root->push(page, false);
        window.repaint();
        const double openMs = openTimer.nsecsElapsed() / 1e6;
        // Lets pending layout work finish before the scroll bar's maximum is read below.
        app.processEvents();
        QScrollBar *bar = page->list()->verticalScrollBar();
        std::vector<double> frames;
        // A maximum of 1,000 gives 25 frames, at 1,000 down to 40; position 0 itself is not
        // painted.
        for (int value = bar->maximum(); value > 0; value -= 40) {
            // Moving the bar comes before the frame timer starts, so work done inside setValue is
            // left out and only the viewport's repaint is measured.
            bar->setValue(value);
            QElapsedTimer frame;
            frame.start();
            page->list()->viewport()->repaint();
            frames.push_back(frame.nsecsElapsed() / 1e6);
        }
        // The maximum is percentile 1.0, which always lands on the last sorted value.
        std::printf("scroll 2,000 messages bottom to top at %dx%d: %zu frames, p50 %.2f ms, p95 %.2f ms, max %.2f ms "
                    "(opening it: %.0f ms)\n",
                    size.width(), size.height(), frames.size(), percentile(frames, 0.5), percentile(frames, 0.95),
                    percentile(frames, 1.0), openMs);
        root->pop();
        app.processEvents();
    }
    return 0;
}
