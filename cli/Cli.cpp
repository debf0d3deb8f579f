/*
 * Runs one command of a command-line chat client and turns its outcome into an exit status. The
 * run signs in from environment variables, hands the command name and arguments to a dispatcher,
 * and closes the chat service at the end. Sign-in has to come first, since it creates the service
 * object that the lookups and commands all work on. Commands report results as JSON lines and
 * failures by throwing, and the run maps those exceptions to a message and a status. Watching is
 * the one command that stays: it prints events until a stop is requested or the session expires.
 */
#include "Cli.h"

#include "JsonLines.h"
#include "StopSignals.h"
#include "config/Config.h"
#include "diagnostics/Failures.h"
#include "media/Photo.h"
#include "service/AuthService.h"
#include "service/ErrorText.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"
#include "service/chat/Payload.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

#include <QCoroSignal>

namespace quillo::cli {

using diagnostics::StateError;
using service::ChatRoom;
using service::ChatService;
using service::payload;
using service::Person;

namespace {

// A command that was called the wrong way; exits with status 2.
struct UsageError {};

QString environment(const char *name)
{
    // An unset variable comes back as an empty string, so callers treat missing and empty alike.
    return qEnvironmentVariable(name);
}

QString progressText(double part)
{
    return QStringLiteral("보내는 중 %1%").arg(int(part * 100));
}

} // namespace

Cli::Cli(QStringList arguments, QObject *parent)
    : QObject(parent)
    , _arguments(std::move(arguments))
{
}

// Defined here because destroying the unique_ptr member needs ChatService as a complete type.
Cli::~Cli() = default;

QString Cli::usage()
{
    return QStringLiteral(
        "사용법: quillo-cli 명령 [인자...]\n"
        "  whoami | friends | add-friend 사용자ID | accept 사용자ID | dm 사용자ID | rooms\n"
        "  history 방ID | send 방ID 글 | send-photo 방ID 경로 | send-file 방ID 경로 | read 방ID\n"
        "  group-create 제목 사용자ID... | group-title 방ID 제목 | group-kick 방ID 사용자ID | leave 방ID\n"
        "  delete 방ID 메시지ID | watch\n"
        "환경 변수: QUILLO_LOGIN (사용자 ID 또는 이메일), QUILLO_PASSWORD, QUILLO_SERVICE_URL, QUILLO_SERVER_KEY");
}

// Returns 0 on success, 1 when sign-in or the command throws, and 2 for wrong usage; a watch can
// also return 1 by itself.
QCoro::Task<int> Cli::run()
{
    // Only an empty command line is answered without signing in. A misspelt command or a wrong
    // argument count is noticed in _command, so with the login variables missing it ends with
    // status 1, not 2.
    if (_arguments.isEmpty()) {
        printError(usage());
        co_return 2;
    }
    const QString name = _arguments.first();
    const QStringList args = _arguments.mid(1);
    // Carries the exception out of the handler, so that reporting and the awaited close below run
    // as ordinary code; C++ forbids co_await inside a catch block.
    std::exception_ptr failure;
    int status = 0;
    try {
        co_await _signIn();
        status = co_await _command(name, args);
    } catch (const UsageError &) {
        printError(usage());
        status = 2;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printError(service::errorText(failure));
        status = 1;
    }
    // Reached after success and failure alike. _chat is still null when the login itself failed,
    // but it is set when only start() failed, and then it still has to be closed.
    if (_chat && !_chat->isClosed())
        co_await _chat->close();
    co_return status;
}

QCoro::Task<> Cli::_signIn()
{
    const QString login = environment("QUILLO_LOGIN");
    const QString password = environment("QUILLO_PASSWORD");
    // Checked before anything is sent. A login of blanks counts as missing, while a password of
    // blanks is accepted; the login is passed on untrimmed.
    if (login.trimmed().isEmpty() || password.isEmpty())
        throw StateError(QStringLiteral("QUILLO_LOGIN 과 QUILLO_PASSWORD 를 환경 변수로 주세요"));
    service::ChatSettings settings = service::ChatSettings::configured();
    // A tool for scripts shows what the service holds, and leaves no history files behind.
    settings.historyFolder.clear();
    service::ServerStatus::instance().setBaseUrl(settings.baseUrl);
    service::AuthService auth(settings.baseUrl, settings.serverKey, QStringLiteral("vantor-quillo-cli"));
    const service::Session session = co_await auth.login(login, password);
    // Created only once the login has given a session, so a failed login leaves _chat null for
    // run() to test.
    _chat = std::make_unique<ChatService>(settings);
    co_await _chat->start(session);
}

// Turns a user ID as typed into a Person, whose own id the other service calls take. The parameter
// is a value, so the coroutine frame keeps its own copy while suspended.
QCoro::Task<Person> Cli::_person(QString kelId)
{
    const std::optional<Person> found = co_await _chat->findUser(kelId);
    // An unknown user becomes the same kind of exception as a service error, so run() words it
    // through errorText and exits with 1.
    if (!found)
        throw service::ServerError(QStringLiteral("USER_NOT_FOUND"), QString(), QString());
    co_return Person(*found);
}

// Looks only among the rooms the service already holds and asks nothing of the server; an unknown
// ID throws, so callers never get an empty room.
ChatRoom Cli::_room(const QString &roomId) const
{
    const ChatRoom room = _chat->room(roomId);
    if (!room)
        throw StateError(QStringLiteral("방을 목록에서 찾지 못했습니다"));
    return room;
}

QCoro::Task<int> Cli::_command(QString name, QStringList args)
{
    // Demands exactly count arguments, or at least count when more is true. With need(2), "send
    // ROOM hello world" has three arguments and is refused, so a text with spaces must be quoted
    // in the shell.
    const auto need = [&args](int count, bool more = false) {
        if (args.size() < count || (!more && args.size() > count))
            throw UsageError{};
    };
    const QString me = _chat->userId();

    if (name == QLatin1String("whoami")) {
        need(0);
        printLine(personJson(_chat->me()));
    } else if (name == QLatin1String("friends")) {
        need(0);
        for (const service::FriendEntry &entry : _chat->friends()) {
            QJsonObject line = personJson(entry.person);
            line.insert("state", service::friendStateName(entry.state));
            line.insert("online", _chat->isOnline(entry.person.id));
            printLine(line);
        }
        // Blocked people follow the friends, and their lines carry no "online" field.
        for (const Person &person : _chat->blocked()) {
            QJsonObject line = personJson(person);
            line.insert("state", QStringLiteral("blocked"));
            printLine(line);
        }
    } else if (name == QLatin1String("add-friend")) {
        need(1);
        const Person person = co_await _chat->addFriend(args[0]);
        QJsonObject line = personJson(person);
        // Falls back to "requested" when the service holds no state for this person after the
        // call.
        line.insert("state", service::friendStateName(_chat->friendState(person.id).value_or(service::FriendState::requested)));
        printLine(line);
    } else if (name == QLatin1String("accept")) {
        need(1);
        const Person person = co_await _person(args[0]);
        co_await _chat->acceptFriend(person.id);
        QJsonObject line = personJson(person);
        line.insert("state", QStringLiteral("friend"));
        printLine(line);
    } else if (name == QLatin1String("dm")) {
        need(1);
        const Person person = co_await _person(args[0]);
        const ChatRoom room = co_await _chat->openDirect(person.id);
        printLine(payload("roomId", room.id()));
    } else if (name == QLatin1String("rooms")) {
        need(0);
        for (const ChatRoom &room : _chat->rooms())
            printLine(roomJson(room, me));
    } else if (name == QLatin1String("history")) {
        need(1);
        for (const service::ChatMessage &message : _room(args[0]).messages())
            printLine(messageJson(message));
    } else if (name == QLatin1String("send")) {
        need(2);
        const ChatRoom room = _room(args[0]);
        co_await _chat->send(room, args[1]);
        printLine(payload("roomId", room.id(), "sent", QStringLiteral("text")));
    } else if (name == QLatin1String("send-photo")) {
        need(2);
        const ChatRoom room = _room(args[0]);
        // The room was looked up first, so a wrong room ID fails before the picture is read.
        const std::optional<media::Photo> photo = co_await media::pickPhoto(args[1]);
        if (!photo)
            throw StateError(QStringLiteral("그림 파일을 읽지 못했습니다"));
        co_await _chat->sendImage(room, photo->full, photo->thumbnail, photo->width, photo->height);
        printLine(payload("roomId", room.id(), "sent", QStringLiteral("image"), "w", photo->width, "h", photo->height));
    } else if (name == QLatin1String("send-file")) {
        need(2);
        const ChatRoom room = _room(args[0]);
        int shown = -1;
        ChatService::Progress progress = [&shown](double part) {
            // Cuts to whole percents and reports only changes: 0.121 and 0.129 both give 12 and
            // print once. Starting from -1 lets 0% be printed too. The captured reference stays
            // valid because this coroutine is suspended until the upload ends.
            const int percent = int(part * 100);
            if (percent != shown) {
                shown = percent;
                printError(progressText(part));
            }
        };
        co_await _chat->sendFilePath(room, args[1], std::move(progress));
        printLine(payload("roomId", room.id(), "sent", QStringLiteral("file"), "name", QFileInfo(args[1]).fileName()));
    } else if (name == QLatin1String("read")) {
        need(1);
        const ChatRoom room = _room(args[0]);
        co_await _chat->markRead(room);
        printLine(payload("roomId", room.id(), "readSeq", double(room.reads().value(me)), "unread",
                          double(room.unreadFor(me))));
    } else if (name == QLatin1String("group-create")) {
        need(2, true);
        QStringList ids;
        // Every ID is resolved before the group is created, so one unknown user stops the command
        // with no group made.
        for (const QString &kelId : args.mid(1)) {
            const Person person = co_await _person(kelId);
            ids << person.id;
        }
        const ChatRoom room = co_await _chat->createGroup(args[0], ids);
        printLine(roomJson(room, me));
    } else if (name == QLatin1String("group-title")) {
        need(2);
        const ChatRoom room = _room(args[0]);
        co_await _chat->renameGroup(room, args[1]);
        printLine(payload("roomId", room.id(), "title", room.title()));
    } else if (name == QLatin1String("group-kick")) {
        need(2);
        const ChatRoom room = _room(args[0]);
        const Person person = co_await _person(args[1]);
        co_await _chat->kickFromGroup(room, person.id);
        printLine(payload("roomId", room.id(), "kicked", person.id));
    } else if (name == QLatin1String("delete")) {
        need(2);
        const ChatRoom room = _room(args[0]);
        // A local copy of the list keeps the iterator valid across the await below, even if the
        // room's messages change meanwhile; the iterator is read again for the output line.
        const QList<service::ChatMessage> messages = room.messages();
        const auto it = std::find_if(messages.begin(), messages.end(),
                                     [&](const service::ChatMessage &m) { return m.id == args[1]; });
        if (it == messages.end())
            throw StateError(QStringLiteral("메시지를 찾지 못했습니다"));
        co_await _chat->deleteForEveryone(room, *it);
        printLine(payload("roomId", room.id(), "deleted", it->id));
    } else if (name == QLatin1String("leave")) {
        need(1);
        const ChatRoom room = _room(args[0]);
        co_await _chat->leaveRoom(room);
        printLine(payload("roomId", room.id(), "left", true));
    } else if (name == QLatin1String("watch")) {
        need(0);
        co_return co_await _watch();
    } else {
        throw UsageError{};
    }
    co_return 0;
}

// Goes through the whole room each time and relies on _seen to skip what was printed or was there
// when the watch began, so repeated signals print a message once.
void Cli::_printNewMessages(const ChatRoom &room)
{
    for (const service::ChatMessage &message : room.messages()) {
        if (_seen.contains(message.id))
            continue;
        _seen.insert(message.id);
        QJsonObject line = messageJson(message);
        line.insert("event", QStringLiteral("message"));
        line.insert("roomId", room.id());
        printLine(line);
    }
}

QCoro::Task<int> Cli::_watch()
{
    // Marks existing messages as seen before connecting, so only later ones are printed. Nothing
    // suspends between here and the connects; an await added there could let messages arrive
    // unnoticed.
    for (const ChatRoom &room : _chat->rooms())
        for (const service::ChatMessage &message : room.messages())
            _seen.insert(message.id);
    // A room that comes brings its history; one already here brings its new messages.
    connect(_chat.get(), &ChatService::roomAdded, this, &Cli::_printNewMessages);
    connect(_chat.get(), &ChatService::messagesAdded, this, [this](const ChatRoom &room) {
        // Ignores a room that is not the one listed under its ID. If it is listed later, roomAdded
        // prints its messages, as they were not marked seen here.
        if (_chat->room(room.id()) == room)
            _printNewMessages(room);
    });
    connect(_chat.get(), &ChatService::connection, this,
            [](bool up) { printLine(payload("event", QStringLiteral("connection"), "up", up)); });
    connect(_chat.get(), &ChatService::alerts, this, [](const service::ChatAlert &alert) {
        if (alert.kind == service::AlertKind::friendRequest)
            printLine(payload("event", QStringLiteral("friendRequest")));
    });
    // The signal reports only later changes, so the present state is printed once as a starting
    // point.
    printLine(payload("event", QStringLiteral("connection"), "up", _chat->isConnected()));

    // Also the context object of the sessionExpired connection below, which captures locals by
    // reference: destroying it drops that connection, so a late signal cannot touch a finished
    // coroutine.
    StopSignals stop;
    int status = 0;
    // A session the service no longer refreshes cannot watch anything: end with a failure.
    connect(_chat.get(), &ChatService::sessionExpired, &stop, [&stop, &status] {
        printError(QStringLiteral("로그인이 만료되었습니다. 다시 로그인해 주세요"));
        status = 1;
        // The status is set before this signal, since the signal ends the wait below and the
        // coroutine then returns it. A stop from elsewhere leaves it at 0.
        emit stop.stopRequested();
    });
    co_await qCoro(&stop, &StopSignals::stopRequested);
    co_return status;
}

} // namespace quillo::cli
