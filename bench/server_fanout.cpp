// 100 realtime sockets in 10 group channels of 10 on loopback, each sending as fast as its acks
// come back for a fixed time. Two runs: plain service channels, then Quillo group rooms, where
// every message is checked and numbered in its store transaction and every socket reports a read
// mark for every 10th message it receives. Prints delivered messages per second, send-to-delivery
// latency percentiles and the server's peak resident memory for each, then the time of the room
// list for a user in 200 rooms. With --nakama the group rooms run once more, in the same run, on
// Nakama with Quillo's module, PostgreSQL, the gateway and the nginx front (QUILLO_NAKAMA_BIN);
// CPU and memory there are those of all of the stack's processes.
#include "FunctionsClient.h"
#include "ServerProcess.h"
#include "WireClient.h"

#include "store/Database.h"
#include "store/Groups.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace quillo::test;
using nakama::realtime::Envelope;

namespace {

// Must divide evenly by kChannels. With 100 and 10 each channel gets 10 sockets and socket 99
// falls in group 9. With 105 there would still be 10 per channel, so socket 104 would ask for
// group 10, past the end of the list.
constexpr int kSockets = 100;
constexpr int kChannels = 10;
constexpr int kPerChannel = kSockets / kChannels;
constexpr int kReadEvery = 10;
constexpr int kListedRooms = 200;

// Started once in main and never restarted. Send times travel inside the messages as readings of
// this clock, and the receivers run in this same process, so a plain subtraction gives the
// latency.
QElapsedTimer clock_;

// State of one socket. `channel` stays empty until the join is answered, and nothing can be sent
// before that. `received` grows only in runs with read marks.
struct Sender
{
    std::unique_ptr<QWebSocket> socket;
    std::string channel;
    qint64 cid = 0;
    qint64 received = 0;
};

// Result of one run. The counters are raised by the socket handlers while the event loop runs; the
// rates, percentiles and CPU cost are worked out from them afterwards. `reads` counts "read"
// messages delivered, `readCalls` the answers to chat_read.
struct Figures
{
    double elapsed = 0;
    qint64 acked = 0;
    qint64 delivered = 0;
    qint64 reads = 0;
    qint64 readCalls = 0;
    double p50 = 0;
    double p99 = 0;
    double rssMiB = 0;
    double cpuMsPer1000 = 0;
};

QByteArray frame(const Envelope &e)
{
    const std::string s = e.SerializeAsString();
    // The size is passed because a serialized message may hold zero bytes; the bytes are copied,
    // as `s` ends with this function.
    return QByteArray(s.data(), qsizetype(s.size()));
}

// User and system CPU time the process has used so far.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Counting from the state field as 0, user time is at 11 and system time at 12. Both are in
    // clock ticks: 250 ticks at 100 per second make 2500 ms. Time of child processes is not in
    // these two fields, which is why stackCpuMs walks the tree.
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The process and every process below it.
QList<qint64> tree(qint64 root)
{
    QList<qint64> out{root};
    // Breadth first: children are appended to the list being walked, so their own children are
    // found in later rounds. The loop goes by index because appending may move the list's storage
    // and would invalidate iterators.
    for (int i = 0; i < out.size(); ++i) {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process may end between the listing and this open; it is then left out.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // Field 1 after the command name is the parent's pid.
            if (text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == out[i])
                out << pid;
        }
    }
    return out;
}

double stackCpuMs(const QList<std::pair<QString, qint64>> &processes)
{
    double sum = 0;
    // A process that is gone by now reads as -1 and is raised to 0, so that it does not lower the
    // sum. Only the difference of two calls is meaningful, as each sum counts from the start of
    // the processes.
    for (const auto &[name, root] : processes)
        for (const qint64 pid : tree(root))
            sum += std::max(0.0, cpuMs(pid));
    return sum;
}

qint64 statusKb(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // `key` includes the colon. For "VmHWM:" a line such as "VmHWM:   51200 kB" is cut after the
    // key, trimmed and split, giving 51200. A missing line or file gives 0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Proportional set size: memory shared between processes (PostgreSQL's buffers) counts once.
qint64 pssKb(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    // The colon matters: other lines of this file begin with "Pss_".
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return 0;
}

void printMemory(const ServerProcess &server)
{
    // The two figures are not comparable: the peak is the resident size of the root process alone
    // with shared pages counted whole, the current one is a proportional sum over its tree.
    for (const auto &[name, root] : server.processes()) {
        qint64 now = 0;
        for (const qint64 pid : tree(root))
            now += pssKb(pid);
        std::printf("  memory %-14s peak %.1f MiB (main process), now %.1f MiB proportional (with its children)\n",
                    qPrintable(name), double(statusKb(root, "VmHWM:")) / 1024.0, double(now) / 1024.0);
    }
}

qint64 peakRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Each message carries a client id as the app's do: the service remembers it against resends.
std::string textContent()
{
    // Static, so the ids go on counting across all runs of the process and none comes twice, even
    // when two runs use the same rooms.
    static unsigned long long sent = 0;
    char clientId[33];
    // 32 hex digits and the closing zero fill the 33 bytes exactly; message 255 ends in "ff" after
    // 30 zeros.
    std::snprintf(clientId, sizeof clientId, "%032llx", ++sent);
    // The time is taken while the text is built, so the latency includes serializing and any wait
    // in the socket's send buffer. The receiver looks for the "bench:" mark to tell these messages
    // from others.
    return "{\"t\":\"text\",\"body\":\"bench:" + std::to_string(clock_.nsecsElapsed() / 1000) + "\",\"clientId\":\""
           + clientId + "\"}";
}

// Sockets i*10 .. i*10+9 join group `groupIds[i]` and send for `seconds`.
std::optional<Figures> fanout(QCoreApplication &app, const ServerProcess &server, const QStringList &tokens,
                              const QStringList &groupIds, bool readMarks, int seconds)
{
    // Sized once and never grown: the handlers below keep references to the elements, which a
    // reallocation would leave dangling.
    std::vector<Sender> senders(kSockets);
    std::vector<qint64> latenciesUs;
    // Room for four million samples up front, so that the vector does not stop to copy itself in
    // the middle of a measurement.
    latenciesUs.reserve(4'000'000);
    Figures f;
    bool running = false;
    int ready = 0;

    for (int i = 0; i < kSockets; ++i) {
        Sender &s = senders[i];
        s.socket = std::make_unique<QWebSocket>();
        QUrl url = server.realtimeUrl();
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("token"), tokens[i]);
        q.addQueryItem(QStringLiteral("format"), QStringLiteral("protobuf"));
        url.setQuery(q);
        // Sockets 30 to 39 get group 3. The callers must order tokens and groups the same way, or
        // a socket would join a group its user is not in.
        const QString group = groupIds[i / kPerChannel];
        QObject::connect(s.socket.get(), &QWebSocket::connected, [&s, group] {
            Envelope join;
            join.set_cid("join");
            join.mutable_channel_join()->set_target(group.toStdString());
            join.mutable_channel_join()->set_type(3);
            join.mutable_channel_join()->mutable_persistence()->set_value(true);
            s.socket->sendBinaryMessage(frame(join));
        });
        // Numbers start at 1, since the opening message of each socket is sent below with cid "0".
        auto sendNext = [&s] {
            Envelope e;
            e.set_cid(std::to_string(++s.cid));
            e.mutable_channel_message_send()->set_channel_id(s.channel);
            e.mutable_channel_message_send()->set_content(textContent());
            s.socket->sendBinaryMessage(frame(e));
        };
        auto markRead = [&s](qint64 seq) {
            Envelope e;
            // The "r" keeps these ids apart from the plain numbers of the messages.
            e.set_cid("r" + std::to_string(seq));
            e.mutable_rpc()->set_id("chat_read");
            e.mutable_rpc()->set_payload("{\"roomId\":\"" + s.channel + "\",\"seq\":" + std::to_string(seq) + "}");
            s.socket->sendBinaryMessage(frame(e));
        };
        // sendNext and markRead are captured by value because they are locals of this loop pass,
        // while the handler lives as long as the socket. The counters are captured by reference
        // and need no lock: everything runs in this thread's event loop.
        QObject::connect(s.socket.get(), &QWebSocket::binaryMessageReceived,
                         [&, sendNext, markRead, readMarks](const QByteArray &bytes) {
            Envelope e;
            if (!e.ParseFromArray(bytes.constData(), int(bytes.size())))
                return;
            if (e.has_channel()) {
                // The answer to the join. Its id, not the group id, is what sends and read marks
                // must name.
                s.channel = e.channel().id();
                ++ready;
            } else if (e.has_channel_message()) {
                // Deliveries outside the measured time are dropped, so that the counts belong to
                // the elapsed time they are divided by.
                if (!running)
                    return;
                const std::string &c = e.channel_message().content();
                const auto at = c.find("bench:");
                if (at == std::string::npos) {
                    // The "read" messages are counted apart; they carry no send time and would
                    // spoil the latencies.
                    f.reads += c.find("\"read\"") != std::string::npos;
                    return;
                }
                // Skips the six characters of "bench:" and reads digits up to the closing quote.
                // With 1523000 in the text and the clock at 1525400 the sample is 2400 µs.
                latenciesUs.push_back(clock_.nsecsElapsed() / 1000 - std::stoll(c.substr(at + 6)));
                ++f.delivered;
                // The count is behind the first test, so it moves only with read marks on: the
                // 10th, 20th and 30th message each send one.
                if (readMarks && ++s.received % kReadEvery == 0) {
                    const auto seq = c.find("\"seq\":");
                    if (seq != std::string::npos)
                        markRead(std::stoll(c.substr(seq + 6)));
                }
            } else if (e.has_channel_message_ack()) {
                ++f.acked;
                if (running)
                    sendNext();
            } else if (e.has_rpc()) {
                // chat_read is the only call made over these sockets, so each rpc answer belongs
                // to a read mark.
                ++f.readCalls;
            } else if (e.has_error()) {
                // An error does not trigger the next send. A socket whose message is refused goes
                // quiet for the rest of the run, and this line tells why the rate is low.
                std::fprintf(stderr, "error: %s\n", e.error().message().c_str());
            }
        });
        // Opened only after the handlers are connected, so that neither the connection nor the
        // join's answer is missed.
        s.socket->open(url);
        // One at a time, as clients arrive: a burst of 100 from one address would meet the
        // front's per-address connection cap before the handshakes finish.
        QElapsedTimer opening;
        opening.start();
        // Processing events here also lets the earlier sockets finish joining. A socket that takes
        // over 5 s is passed over; the check of `ready` below decides.
        while (s.socket->state() != QAbstractSocket::ConnectedState && opening.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QElapsedTimer wait;
    wait.start();
    while (ready < kSockets && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A run with fewer sockets would deliver fewer copies of each message and could not be
    // compared, so it is given up.
    if (ready < kSockets) {
        std::fprintf(stderr, "only %d of %d sockets joined\n", ready, kSockets);
        return std::nullopt;
    }

    // Set before the event loop runs again, or the first acks would not be followed by a next
    // send.
    running = true;
    const double cpuBefore = stackCpuMs(server.processes());
    QElapsedTimer run;
    run.start();
    for (Sender &s : senders) {
        Envelope e;
        e.set_cid("0");
        e.mutable_channel_message_send()->set_channel_id(s.channel);
        e.mutable_channel_message_send()->set_content(textContent());
        s.socket->sendBinaryMessage(frame(e));
    }
    // `running` is cleared before the loop quits, so that an ack handled after this point starts
    // no new message.
    QTimer::singleShot(seconds * 1000, &app, [&] { running = false; app.quit(); });
    app.exec();
    f.elapsed = run.elapsed() / 1000.0;
    const double cpu = stackCpuMs(server.processes()) - cpuBefore;
    f.acked -= kSockets;  // the first sends were not ack-driven

    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto pct = [&](double p) {
        // Rounds down to a sample that was really measured: of 1000 sorted values p99 is index
        // 989. Dividing by 1000 turns microseconds into milliseconds.
        return latenciesUs.empty() ? 0.0 : latenciesUs[size_t(p * double(latenciesUs.size() - 1))] / 1000.0;
    };
    f.p50 = pct(0.50);
    f.p99 = pct(0.99);
    // The peak counts from the start of the process. When two runs share a server, the second
    // figure cannot be lower than the first.
    f.rssMiB = double(peakRssKb(server.pid())) / 1024.0;
    // 5000 ms of CPU for 250,000 deliveries give 20 ms per 1000.
    f.cpuMsPer1000 = f.delivered ? cpu * 1000.0 / double(f.delivered) : 0.0;
    for (Sender &s : senders)
        s.socket->close();
    return f;
}

void print(const char *title, const Figures &f)
{
    std::printf("%s, %.1f s\n", title, f.elapsed);
    std::printf("  sent (acked)       %.0f messages/s\n", double(f.acked) / f.elapsed);
    std::printf("  delivered          %.0f messages/s (each message reaches the %d sockets of its channel)\n",
                double(f.delivered) / f.elapsed, kPerChannel);
    if (f.readCalls > 0)
        std::printf("  read marks         %.0f chat_read/s, %.0f \"read\" messages delivered/s besides\n",
                    double(f.readCalls) / f.elapsed, double(f.reads) / f.elapsed);
    std::printf("  latency send->delivery  p50 %.2f ms  p99 %.2f ms\n", f.p50, f.p99);
    std::printf("  server CPU         %.1f ms per 1000 delivered messages (steadier than rates on a busy machine)\n",
                f.cpuMsPer1000);
    std::printf("  server peak RSS    %.1f MiB\n", f.rssMiB);
}

QString createGroup(FunctionsClient &fn, const FunctionsClient::Member &owner, const QJsonArray &members, int n)
{
    const QJsonObject r = FunctionsClient::ok(fn.rpc(owner.token, QStringLiteral("chat_group_create"),
        QJsonObject{{QStringLiteral("title"), QStringLiteral("bench %1").arg(n)}, {QStringLiteral("members"), members}}));
    return r.value(QStringLiteral("roomId")).toString();
}


// Quillo group rooms of signed-up members: sequence numbers and read marks on; then the room list.
int roomRuns(QCoreApplication &app, int seconds, const char *service)
{
    std::printf("== group rooms on %s\n", service);
    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start\n%s\n", server.output().constData());
        return 1;
    }
    FunctionsClient fn(server);
    QList<FunctionsClient::Member> members;
    QStringList tokens, groups;
    try {
        for (int i = 0; i < kSockets; ++i) {
            members << fn.signUp(QStringLiteral("bench_%1").arg(i), QStringLiteral("bench%1@quillo-mail.kr").arg(i));
            tokens << members.last().token;
        }
        for (int g = 0; g < kChannels; ++g) {
            // The first member of each ten owns the group: for g = 3 that is member 30, with 31 to
            // 39 as the others, matching the sockets fanout puts in group 3.
            const FunctionsClient::Member &owner = members[g * kPerChannel];
            QJsonArray ids;
            for (int m = g * kPerChannel + 1; m < (g + 1) * kPerChannel; ++m) {
                // The owner's call invites and the member's call accepts, which makes the two
                // friends.
                fn.rest().call("POST", QStringLiteral("/v2/friend?ids=") + members[m].userId, {}, owner.token);
                fn.rest().call("POST", QStringLiteral("/v2/friend?ids=") + owner.userId, {}, members[m].token);
                ids.append(members[m].userId);
            }
            // The room id has the group id as its second part between dots; fanout joins by that
            // part alone. The uploads below put the full id together again.
            groups << createGroup(fn, owner, ids, g).section(QLatin1Char('.'), 1, 1);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "setting up the rooms failed: %s\n", e.what());
        return 1;
    }
    for (const bool reads : {false, true}) {
        const auto f = fanout(app, server, tokens, groups, reads, seconds);
        if (!f)
            return 1;
        print(reads ? "group rooms, sequence numbers and a read mark per 10 received" : "group rooms, sequence numbers",
              *f);
    }

    // The room list of a member of 200 rooms (one of them busy from the run above).
    const FunctionsClient::Member &me = members[0];
    // Starts at 1 because this member is already in the room of group 0; 199 more make 200.
    for (int n = 1; n < kListedRooms; ++n)
        createGroup(fn, me, QJsonArray{members[1].userId}, n);
    std::vector<double> ms;
    int listed = 0;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        const RestAnswer a = fn.rpc(me.token, QStringLiteral("chat_list"), QJsonObject{{QStringLiteral("since"), 0}});
        // Read before the answer is unpacked, so that parsing here is not measured. The payload is
        // JSON held as a string inside the JSON answer, hence the second parse.
        ms.push_back(t.nsecsElapsed() / 1e6);
        listed = QJsonDocument::fromJson(a.body.value(QStringLiteral("payload")).toString().toUtf8())
                     .object().value(QStringLiteral("rooms")).toArray().size();
    }
    std::vector<double> baseline;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        // Member 5 is only in the room of group 0; members 0 and 1 share the added rooms and would
        // not do as a baseline.
        fn.rpc(members[5].token, QStringLiteral("chat_list"), QJsonObject{{QStringLiteral("since"), 0}});
        baseline.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(baseline.begin(), baseline.end());
    // With 50 samples p99 is index 48, the second slowest call. The number of rooms comes from the
    // last answer, so a short list shows up in the output.
    std::printf("chat_list of %d rooms over REST: p50 %.2f ms  p99 %.2f ms (50 calls; of 1 room p50 %.2f ms)\n",
                listed, ms[ms.size() / 2], ms[size_t(0.99 * double(ms.size() - 1))], baseline[baseline.size() / 2]);

    // Uploads of files at the largest size, one after the other, into one of the rooms.
    constexpr int kUploads = 5;
    // 30 × 1024 × 1024 bytes. The 30.0 in the rate below must change with it.
    const QByteArray file(31457280, '\x5a');
    const QString room = QStringLiteral("3.") + groups[0] + QStringLiteral("..");
    QElapsedTimer uploading;
    uploading.start();
    int stored = 0;
    for (int i = 0; i < kUploads; ++i) {
        const QJsonObject slot = FunctionsClient::ok(fn.rpc(me.token, QStringLiteral("media_upload"),
            QJsonObject{{QStringLiteral("roomId"), room}, {QStringLiteral("kind"), QStringLiteral("file")},
                        {QStringLiteral("name"), QStringLiteral("bench.bin")}}));
        // Each file needs an upload slot of its own, and only status 201 counts as stored. The
        // time includes asking for the slot.
        stored += fn.put(slot.value(QStringLiteral("url")).toString(), "application/octet-stream", file).status == 201;
    }
    const double uploadSeconds = uploading.elapsed() / 1000.0;
    std::printf("uploads of 30 MiB files: %d of %d stored, %.1f MiB/s (%.2f s each)\n", stored, kUploads,
                double(stored) * 30.0 / uploadSeconds, uploadSeconds / kUploads);
    // Before the stop, since /proc has nothing on a process that has ended.
    printMemory(server);
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Zero, a negative number or text that is no number becomes 1 second. The --nakama switch is
    // recognised only as the second argument, after the seconds.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const bool nakama = argc > 2 && QByteArray(argv[2]) == "--nakama";
    clock_.start();
    std::printf("server fan-out: %d sockets, %d group channels of %d, on loopback\n", kSockets, kChannels, kPerChannel);

    // Plain service channels: groups made straight in the store, no room functions involved.
    {
        // The block ends this server before roomRuns starts its own, so the two do not compete for
        // the machine.
        ServerProcess server;
        if (!server.start()) {
            std::fprintf(stderr, "server did not start\n%s\n", server.output().constData());
            return 1;
        }
        RestClient rest(server.baseUrl(), server.serverKey());
        QStringList tokens, ids;
        for (int i = 0; i < kSockets; ++i) {
            const QString token = rest.device(QStringLiteral("vantor-bench-%1").arg(i)).value(QStringLiteral("token")).toString();
            tokens << token;
            ids << rest.call("GET", QStringLiteral("/v2/account"), {}, token).body.value(QStringLiteral("user")).toObject()
                       .value(QStringLiteral("id")).toString();
        }
        QStringList groups;
        {
            // A second connection to the data of the running server, closed at the end of this
            // block, before the measurement begins.
            quillo::server::Database db(server.dataDir(), QStringLiteral("bench-side"));
            quillo::server::Groups store(db);
            // Each group gets ten consecutive accounts, the first of them as creator, in the order
            // in which fanout hands out the tokens.
            for (int g = 0; g < kChannels; ++g)
                groups << store.create(ids[g * kPerChannel], QStringLiteral("bench %1").arg(g),
                                       ids.mid(g * kPerChannel, kPerChannel));
        }
        const auto f = fanout(app, server, tokens, groups, false, seconds);
        if (!f)
            return 1;
        print("plain channels", *f);
        server.stop();
    }

    if (roomRuns(app, seconds, "quillo-server") != 0)
        return 1;
    // Comes last because the variable stays set for the rest of the process, and a server started
    // after it would be the other stack.
    if (nakama) {
        // The same service on Nakama: ServerProcess starts the whole stack.
        qputenv("QUILLO_TEST_SERVICE", "nakama");
        if (roomRuns(app, seconds, "Nakama + module + PostgreSQL + gateway + nginx") != 0)
            return 1;
    }
    return 0;
}
