// The developer gallery: every shared view of the kit on one scrolling page.
//   quillo_gallery                 opens the window
//   quillo_gallery --shots DIR     writes gallery*.png of the window and its overlays into DIR
#include "ShotSaver.h"
#include "diagnostics/Async.h"
#include "service/CharacterCatalog.h"
#include "service/Characters.h"
#include "ui/kit/BubbleColors.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/DetailPane.h"
#include "ui/kit/Icons.h"
#include "ui/kit/NavigationBar.h"
#include "ui/kit/Navigator.h"
#include "ui/kit/Overlay.h"
#include "ui/kit/ServerBanner.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/Stickers.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/Theme.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Views.h"

#include "QuilloAssets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QMenu>
#include <QScreen>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace quillo::ui;
using quillo::service::CharacterCatalog;

using quillo::test::settle;

namespace {

// Builds one scrolling page of sample widgets and, when asked for screenshots, drives it through a
// fixed series of states. The free functions each return a parentless widget for one section, and
// the Gallery constructor stacks them in a page inside a navigator inside the server banner. The
// constructor also keeps pointers to the few widgets that main scrolls to or clicks. main starts
// loading the avatars, builds and shows the window, then either enters the event loop or steps
// through the shots. Each shot starts from the state the one before it left behind, so their order
// matters.
class Swatch : public QWidget {
public:
    Swatch(const QColor &fill, const QString &label, const QColor &ink)
        : _fill(fill), _label(label), _ink(ink)
    {
        // A fixed size keeps the grid from stretching single swatches, and paintEvent fills
        // whatever rect() this gives.
        setFixedSize(132, 56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(_fill);
        painter.setPen(QColor(255, 255, 255, 40));
        // The one pixel outline is centred on its path, so the path is moved in by half a pixel on
        // each side. For the 132 by 56 swatch it runs from 0.5 to 131.5 and from 0.5 to 55.5,
        // which keeps the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The pen still holds the faint outline colour here, and drawText uses the pen, so the ink
        // has to be set before the label is drawn.
        painter.setPen(_ink);
        painter.setFont(unitFont(12, QFont::DemiBold));
        painter.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    QColor _fill;
    QString _label;
    QColor _ink;
};

// Changes the text colour through the label's own copy of the palette, so no other widget is
// affected. The label has no parent yet and belongs to the caller until a layout adopts it.
QLabel *muted(const QString &text)
{
    auto *label = new QLabel(text);
    setUnitFont(label, 12);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::muted);
    label->setPalette(palette);
    return label;
}

// Lays the widgets out from the left at their own widths, centred vertically. Adding them to the
// layout makes the new box their parent, so they are deleted with it.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 12)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    // The stretch takes all the spare width. Without it the items would be spread across the row.
    layout->addStretch(1);
    return box;
}

// Fills a two-row grid: the theme roles on top, and below them the bubble palette followed by two
// colour codes written out by hand. Each bubble swatch uses both the fill and the text colour from
// bubbleOf, so a poor pairing shows up as an unreadable label.
QWidget *colours()
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const QList<std::pair<QColor, QString>> roles = {
        {theme::page, "page"},       {theme::surface, "surface"}, {theme::raised, "raised"},
        {theme::gold, "gold"},       {theme::darkGold, "dark gold"}, {theme::text, "text"},
        {theme::muted, "muted"},     {theme::error, "error"}};
    int column = 0;
    for (const auto &[color, name] : roles)
        grid->addWidget(new Swatch(color, name, autoTextColor(color)), 0, column++);
    // The counter starts over for the second row and is not reset again, so the two custom
    // swatches land directly after the last palette entry however long the palette is.
    column = 0;
    for (const PaletteColor &named : bubblePalette()) {
        const BubbleColor bubble = bubbleOf(named.name);
        grid->addWidget(new Swatch(bubble.bubble, named.name + QStringLiteral(" 안녕"), bubble.text), 1, column++);
    }
    const BubbleColor custom = bubbleOf(QStringLiteral("#FFF3B0"));
    grid->addWidget(new Swatch(custom.bubble, QStringLiteral("#FFF3B0 밝음"), custom.text), 1, column++);
    // This code holds two colours separated by a slash, while the one above holds a single colour,
    // so both forms go through bubbleOf.
    const BubbleColor pair = bubbleOf(QStringLiteral("#241A00/#E6B94A"));
    grid->addWidget(new Swatch(pair.bubble, QStringLiteral("두 색 코드"), pair.text), 1, column++);
    return box;
}

QWidget *buttons()
{
    auto make = [](const QString &text, ButtonKind kind, bool enabled = true) {
        auto *button = new QPushButton(text);
        setButtonKind(button, kind);
        button->setEnabled(enabled);
        return static_cast<QWidget *>(button);
    };
    // The last button is the only disabled one. It has the same kind as the first, so the two
    // looks of a filled button can be compared within one row.
    return row({make(QStringLiteral("로그인"), ButtonKind::filled), make(QStringLiteral("상태 아이콘"), ButtonKind::outlined),
                make(QStringLiteral("사진 보내기"), ButtonKind::elevated), make(QStringLiteral("로그인 화면으로"), ButtonKind::text),
                make(QStringLiteral("탈퇴"), ButtonKind::danger), make(QStringLiteral("저장 중…"), ButtonKind::filled, false)});
}

QWidget *icons()
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Walks the enum by number from zero up to settings. A new icon appears here by itself if it
    // is declared before settings; one declared after it would be left out until this bound
    // changes.
    for (int i = 0; i <= int(Icon::settings); ++i) {
        auto *label = new QLabel;
        label->setPixmap(iconOf(Icon(i), theme::gold, 24).pixmap(24, 24));
        layout->addWidget(label);
    }
    layout->addWidget(new ChevronBackIcon);
    auto *my = new MyIcon;
    my->setColor(theme::gold);
    layout->addWidget(my);
    layout->addStretch(1);
    return box;
}

// Picks at most two packaged codes for each character kind, in the order of characterKinds. The
// result is a copy taken at the time of the call, so codes that reach the catalog later do not
// change a page already built.
QStringList sampleCodes()
{
    QStringList codes;
    const QSet<QString> &packaged = CharacterCatalog::instance().packagedCodes();
    for (const quillo::service::CharacterKind &kind : quillo::service::characterKinds()) {
        QStringList ofKind;
        for (const QString &code : packaged) {
            // kindOf can come back empty, so it is tested before it is dereferenced. A packaged
            // code that belongs to no kind is skipped.
            if (quillo::service::kindOf(code) && quillo::service::kindOf(code)->code == kind.code)
                ofKind.append(code);
        }
        // A QSet has no fixed iteration order. Sorting before the cut makes the choice the same on
        // each run: C03, C01, C02 gives C01 and C02.
        ofKind.sort();
        // mid copes with short lists, so a kind with one code adds one and a kind with none adds
        // nothing.
        codes += ofKind.mid(0, 2);
    }
    return codes;
}

// Shows the same sample codes at both sizes, 40 in the upper row and 132 in the lower, and then
// the special cases: no code at all, the extra flag, and a ring colour with and without a packaged
// code.
QWidget *avatars()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *small = new QHBoxLayout;
    auto *large = new QHBoxLayout;
    const QStringList codes = sampleCodes();
    for (const QString &code : codes) {
        small->addWidget(new CharacterAvatar(code, 40));
        large->addWidget(new CharacterAvatar(code, 132));
    }
    small->addWidget(new CharacterAvatar(QString(), 40));
    small->addWidget(new CharacterAvatar(QString(), 40, true));
    // value(0) yields an empty string when no codes were found, where at(0) would not be allowed.
    // The row can therefore be built with an empty catalog.
    small->addWidget(new CharacterAvatar(codes.value(0), 40, false, theme::gold));
    small->addWidget(new CharacterAvatar(QStringLiteral("p:offline"), 40, false, theme::gold));
    small->addStretch(1);
    large->addWidget(new CharacterAvatar(QString(), 132));
    large->addStretch(1);
    column->addLayout(small);
    column->addLayout(large);
    // Says in the picture itself that the catalog was empty, so a page with nothing but special
    // cases is not mistaken for the full set.
    if (codes.isEmpty())
        column->addWidget(muted(QStringLiteral("packaged avatars: none")));
    return box;
}

QWidget *stickers()
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const StickerSet &set : stickerSets()) {
        // Takes up to three stickers from each set, which keeps the row short as sets grow. The
        // two after the loop are asked for by id, whatever the sets contain.
        for (const QString &id : set.ids.mid(0, 3))
            layout->addWidget(new StickerImage(id, 88));
    }
    layout->addWidget(new StickerImage(QStringLiteral("cat_ok"), 88));
    layout->addWidget(new StickerImage(QStringLiteral("dog_hi"), 88));
    layout->addStretch(1);
    return box;
}

QWidget *statuses()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *badges = new QHBoxLayout;
    for (const StatusIcon &icon : statusIcons())
        badges->addWidget(new StatusBadge(icon, 22));
    badges->addSpacing(16);
    // Both callbacks do nothing, because there is no account here to store a choice. The button
    // with a preset value has to stay first, since the Gallery constructor picks the first one it
    // finds for the menu shot.
    badges->addWidget(new StatusMenuButton(QStringLiteral("game"), [](const QString &) {}));
    badges->addWidget(new StatusMenuButton(QString(), [](const QString &) {}));
    badges->addStretch(1);
    column->addLayout(badges);

    // The three entries cover a message with an icon, an icon without a message, and neither. The
    // last name is long enough to run into the width limit set below.
    const StatusOf people[] = {
        {QStringLiteral("김민지"), QStringLiteral("시험 끝나고 연락할게요"), QStringLiteral("class")},
        {QStringLiteral("이준호"), QString(), QStringLiteral("workout")},
        {QStringLiteral("박서연은 이름이 아주 길어서 한 줄에 다 들어가지 않습니다"), QString(), QString()},
    };
    for (const StatusOf &person : people) {
        auto *entry = new QWidget;
        auto *line = new QVBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        NameText *name = nameText(person);
        name->setMaximumWidth(320);
        setUnitFont(name->label(), 15, QFont::DemiBold);
        line->addWidget(name);
        // The second argument is the text for people without a message, which applies to the last
        // two entries.
        ElidedLabel *status = statusLine(person, QStringLiteral("상태 메시지 없음"), 1);
        status->setColor(theme::muted);
        setUnitFont(status, 13);
        line->addWidget(status);
        column->addWidget(row({new CharacterAvatar(QString(), 40), entry}));
    }
    return box;
}

QWidget *form()
{
    auto *scroll = new FormScroll(QMargins(24, 0, 24, 8));
    // This scroll area sits inside the page's own scroll area, so it gets a fixed height to leave
    // it something to scroll.
    scroll->setFixedHeight(260);
    QVBoxLayout *column = scroll->column();
    column->addWidget(new SectionTitle(QStringLiteral("계정 정보")));
    auto *id = new QLineEdit;
    id->setPlaceholderText(QStringLiteral("아이디 (영문 소문자, 숫자)"));
    id->setAccessibleName(QStringLiteral("아이디"));
    column->addWidget(id);
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QStringLiteral("비밀번호"));
    password->setText(QStringLiteral("secret"));
    column->addWidget(password);
    auto *error = new ErrorLine;
    // The message is set by hand and nothing checks the field. It fits the sample all the same:
    // "secret" has six characters, fewer than the eight it asks for.
    error->setText(QStringLiteral("비밀번호는 8자 이상이어야 합니다"));
    column->addWidget(error);
    column->addWidget(muted(idText(QStringLiteral("minji_03"))));
    return scroll;
}

// Joins a vertical rail, a list pane and a detail navigator into a small two-column screen. The
// DetailPane is given the navigator when it is built, and the buttons in its list open pages
// through openPage.
QWidget *panes()
{
    auto *box = new QWidget;
    box->setFixedHeight(380);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *rail = new NavigationBar(Qt::Vertical);
    rail->setHeader(new CharacterAvatar(QString(), 40, false, theme::gold));
    // The numbers cover one digit, two digits and zero, and the profile entry has no Icon value,
    // so the rail is shown with each of these cases.
    rail->setDestinations({{Icon::people, QStringLiteral("친구"), 2},
                           {Icon::chatBubble, QStringLiteral("대화방"), 12},
                           {std::nullopt, QStringLiteral("프로필"), 0},
                           {Icon::settings, QStringLiteral("설정"), 0}});
    rail->setSelected(1);
    layout->addWidget(rail);
    auto *detail = new Navigator;
    // Gives the navigator a first page, so the right side shows the placeholder until a friend
    // button is clicked.
    detail->push(panePlaceholderPage(), false);
    auto *pane = new DetailPane(detail);
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    for (const QString &name : {QStringLiteral("김민지"), QStringLiteral("이준호")}) {
        auto *open = new QPushButton(name);
        setButtonKind(open, ButtonKind::elevated);
        // The name is captured by value because the loop variable refers to a temporary list that
        // is gone once the loop ends. Passing the button as context ends the connection together
        // with the button.
        QObject::connect(open, &QPushButton::clicked, open, [open, name] {
            auto *page = new Page(name);
            page->setBody(muted(QStringLiteral("DetailPane.show로 열린 페이지")));
            // The click handler is not a coroutine and cannot await, so the task is handed to
            // runDetached. openPage gets the clicked button as its starting point instead of a
            // navigator.
            quillo::diagnostics::runDetached(openPage(open, page));
        });
        listColumn->addWidget(open);
    }
    listColumn->addStretch(1);
    pane->setContent(list);
    // The list keeps 220 pixels, and the detail side, added with stretch 1, takes the rest of the
    // width.
    pane->setFixedWidth(220);
    layout->addWidget(pane);
    layout->addWidget(detail, 1);
    return box;
}

void addSection(QVBoxLayout *column, const QString &title, QWidget *content)
{
    column->addWidget(new SectionTitle(title));
    column->addWidget(content);
}

// Holds the window and the banner feed by value, while the raw pointers name widgets inside the
// window's tree. Those widgets belong to their parents, so they must not be deleted here or used
// after the window is gone. Lambdas in the constructor capture this, so the object has to stay
// where it was built.
struct Gallery {
    QWidget window;
    // main changes this feed between shots, and the banner built on its address shows the result.
    BannerFeed feed;
    ServerBanner *banner;
    Navigator *root;
    QPushButton *anchor = nullptr;
    QScrollArea *scroll = nullptr;
    // A button in the list pane. main clicks it to put a page into the detail navigator.
    QPushButton *firstFriend = nullptr;
    StatusMenuButton *statusMenu = nullptr;

    // Builds from the outside in: window, banner, navigator, page, scroll area, column. The member
    // pointers that come from a search are set only after the sections they look into have been
    // added.
    Gallery()
    {
        window.setWindowTitle(QStringLiteral("Quillo gallery"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        banner = new ServerBanner(&feed);
        root = new Navigator;
        banner->setContent(root);
        layout->addWidget(banner);

        auto *page = new Page(QStringLiteral("갤러리"));
        page->addBarAction(new BarAction(QStringLiteral("저장"), [this] { toast(root, QStringLiteral("저장했습니다")); }));
        page->addBarAction(new BarAction(QStringLiteral("완료")));
        scroll = new QScrollArea;
        // Lets the inner widget follow the width of the viewport. Without this it would keep its
        // own size, and the narrow shot would show a cut-off wide page.
        scroll->setWidgetResizable(true);
        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(24, 0, 24, 24);
        auto *logos = row({new QuilloLogo(240), new AngelLogo(72)}, 24);
        column->addWidget(logos);
        addSection(column, QStringLiteral("색 · 말풍선 코드"), colours());
        addSection(column, QStringLiteral("버튼 (반경 8)"), buttons());
        addSection(column, QStringLiteral("아이콘 · ChevronBackIcon · MyIcon"), icons());
        addSection(column, QStringLiteral("CharacterAvatar 40 / 132 · 대체 타일 · 링"), avatars());
        addSection(column, QStringLiteral("StickerImage"), stickers());
        addSection(column, QStringLiteral("StatusBadge · StatusMenuButton · nameText · statusLine"), statuses());
        addSection(column, QStringLiteral("FormScroll · ErrorLine"), form());
        addSection(column, QStringLiteral("NavigationBar (레일) · DetailPane · PanePlaceholder"), panes());
        auto *bar = new NavigationBar(Qt::Horizontal);
        bar->setDestinations({{Icon::people, QStringLiteral("친구"), 0},
                              {Icon::chatBubble, QStringLiteral("대화방"), 3},
                              {std::nullopt, QStringLiteral("프로필"), 0},
                              {Icon::settings, QStringLiteral("설정"), 0}});
        // Limits the bottom bar to 420 pixels, the window width of the narrow shot, even while the
        // window is wide.
        bar->setMaximumWidth(420);
        addSection(column, QStringLiteral("NavigationBar (아래)"), bar);
        // Finds the first push button below the first DetailPane. This needs the panes section to
        // be in place already, because first() must not be called on an empty list.
        firstFriend = inner->findChildren<DetailPane *>().first()->findChild<QPushButton *>();
        statusMenu = inner->findChild<StatusMenuButton *>();
        anchor = new QPushButton(QStringLiteral("확인 대화상자"));
        setButtonKind(anchor, ButtonKind::outlined);
        QObject::connect(anchor, &QPushButton::clicked, anchor, [this] {
            // The button goes in as a parameter and not as a capture. Parameters are copied into
            // the coroutine frame, whereas captures live in the lambda object, which is destroyed
            // while the dialog is still waiting for its answer.
            quillo::diagnostics::runDetached([](QPushButton *from) -> QCoro::Task<> {
                co_await confirmDialog(from, QStringLiteral("탈퇴"), QStringLiteral("정말 탈퇴할까요?"),
                                       QStringLiteral("대화와 친구 목록이 모두 지워지고 되돌릴 수 없습니다."), true);
            }(anchor));
        });
        column->addWidget(row({anchor}));
        column->addStretch(1);
        // The scroll area needs a widget that already has its layout, so this comes after the
        // column is set up.
        scroll->setWidget(inner);
        page->setBody(scroll);
        root->push(page, false);
        window.resize(1200, 800);
    }
};

QWidget *sheetContent()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->addWidget(new SectionTitle(QStringLiteral("상태 메시지")));
    auto *edit = new QLineEdit(QStringLiteral("시험 끝나고 연락할게요"));
    edit->setAccessibleName(QStringLiteral("상태 메시지"));
    column->addWidget(edit);
    auto *save = new QPushButton(QStringLiteral("저장"));
    setButtonKind(save, ButtonKind::filled);
    column->addWidget(save);
    column->addStretch(1);
    return content;
}

// Passes on whether the shot was written, which main adds up into the exit code.
bool save(QWidget &window, const QString &path)
{
    return quillo::test::saveShot(window, path);
}

} // namespace

// Returns the event loop's result for the interactive window. With --shots it returns 0 if each
// image was saved and 1 if at least one was not.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillo::assets::init();
    applyTheme(app);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("shots"), QStringLiteral("Write screenshots into <dir> and quit."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("avatars"), QStringLiteral("Read packaged avatars from <dir> instead."),
                      QStringLiteral("dir")});
    // process ends the program itself after --help or on an unknown option, so the code below runs
    // only with valid options.
    parser.process(app);

    // The load is started before Gallery is built, because its constructor reads the catalog
    // through sampleCodes.
    if (parser.isSet(QStringLiteral("avatars")))
        quillo::diagnostics::runDetached(CharacterCatalog::instance().loadBundled(parser.value(QStringLiteral("avatars"))));
    else
        quillo::diagnostics::runDetached(CharacterCatalog::instance().loadBundled());
    Gallery gallery;
    gallery.window.show();

    if (!parser.isSet(QStringLiteral("shots")))
        return app.exec();

    const QDir out(parser.value(QStringLiteral("shots")));
    // Creates missing parent directories too, and succeeds if the directory is already there.
    QDir().mkpath(out.path());
    settle(600);
    bool ok = save(gallery.window, out.filePath(QStringLiteral("gallery.png")));

    // Half of the maximum is the middle of the scroll range: with a maximum of 3000 the bar goes
    // to 1500.
    gallery.scroll->verticalScrollBar()->setValue(gallery.scroll->verticalScrollBar()->maximum() / 2);
    settle(200);
    // save stands to the left of && so that it runs even after an earlier failure. If this image
    // fails, ok becomes false and stays false, but the later images are still written.
    ok = save(gallery.window, out.filePath(QStringLiteral("gallery-middle.png"))) && ok;
    gallery.scroll->verticalScrollBar()->setValue(gallery.scroll->verticalScrollBar()->maximum());
    settle(200);
    ok = save(gallery.window, out.filePath(QStringLiteral("gallery-lower.png"))) && ok;
    // The click goes through the button's normal signal, so this shot covers the same path as a
    // user opening a friend. The page stays at the bottom, where the panes section is.
    gallery.firstFriend->click();
    settle(300);
    ok = save(gallery.window, out.filePath(QStringLiteral("gallery-detail.png"))) && ok;
    // Asks for 200 pixels of vertical margin around the button, which leaves room in the picture
    // for the menu it opens.
    gallery.scroll->ensureWidgetVisible(gallery.statusMenu, 0, 200);
    settle(100);
    gallery.statusMenu->click();
    settle(300);
    // The menu is a window of its own: take it from the screen.
    const QRect area = gallery.window.frameGeometry();
    // Copies what the primary screen shows in this rectangle, window frame included. The window
    // therefore has to be on that screen and not covered by another one.
    const QPixmap menuShot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    ok = menuShot.save(out.filePath(QStringLiteral("gallery-status-menu.png"))) && ok;
    // Closes the menu before the later shots, which go back to saving the window itself.
    gallery.statusMenu->menu()->hide();
    gallery.scroll->verticalScrollBar()->setValue(0);

    // Banner, toast and sheet are put up together so that one image shows how they stack.
    gallery.feed.set(BannerState::ok, true);
    toast(gallery.root, QStringLiteral("사진을 보낼 수 없습니다 · 30MB 이하만 보낼 수 있어요"));
    quillo::diagnostics::runDetached(showSheet(gallery.root, sheetContent(), 0.45));
    settle(500);
    ok = save(gallery.window, out.filePath(QStringLiteral("gallery-sheet-toast-banner.png"))) && ok;
    // Takes the sheet away first, so the dialog in the next shot does not open on top of it.
    Overlay::topOf(gallery.root)->dismiss();

    gallery.feed.set(BannerState::unreachable, true);
    // Opens the dialog through the button's own handler, so the coroutine set up in the
    // constructor runs here too.
    gallery.anchor->click();
    settle(500);
    ok = save(gallery.window, out.filePath(QStringLiteral("gallery-dialog.png"))) && ok;
    Overlay::topOf(gallery.root)->dismiss();

    gallery.feed.set(BannerState::ok, false);
    // Resizing comes last because the earlier shots need the wide window. The same widgets are
    // laid out again at 420 pixels and nothing is rebuilt.
    gallery.window.resize(420, 700);
    settle(300);
    ok = save(gallery.window, out.filePath(QStringLiteral("gallery-narrow.png"))) && ok;
    return ok ? 0 : 1;
}
