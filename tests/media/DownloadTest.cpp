#include "CoroTest.h"
#include "diagnostics/Failures.h"
#include "media/Download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::media;
using quillo::diagnostics::StateError;
using quillo::test::runTask;

namespace {

// A loopback HTTP/1.1 server with a few fixed answers, one request per connection.
class FileServer : public QObject {
public:
    FileServer()
    {
        body = QByteArray(300000, 'q');
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QVERIFY(_server.listen(QHostAddress::LocalHost));
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
    }

    QByteArray body;
    int requests = 0;

private:
    void _answer(QTcpSocket *socket)
    {
        _pending[socket] += socket->readAll();
        if (!_pending[socket].contains("\r\n\r\n"))
            return;
        ++requests;
        const QByteArray path = _pending[socket].split(' ').value(1);
        _pending.remove(socket);
        if (path == "/file") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n");
            // In pieces, so that progress is reported more than once.
            for (qsizetype at = 0; at < body.size(); at += 65536)
                socket->write(body.mid(at, 65536));
        } else if (path == "/unannounced") {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        } else if (path == "/missing") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        } else if (path == "/broken") {
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
        } else if (path == "/cut") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 900000\r\nConnection: close\r\n\r\n" + body.left(1000));
        }
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _pending;
};

QString failureText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const StateError &state) {
        return state.message();
    } catch (const std::exception &other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
    return {};
}

} // namespace

class DownloadTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _downloads;
    QString quillo(const QString &name) const { return _downloads.path() + QStringLiteral("/Quillo/") + name; }

private slots:
    void cleanup() { QDir(_downloads.path() + QStringLiteral("/Quillo")).removeRecursively(); }

    void streamsToDiskWithProgress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<double>("last");
        QTest::newRow("announced length") << "/file" << qint64(0) << 1.0;
        QTest::newRow("expected size stands in") << "/unannounced" << qint64(300000) << 1.0;
        // Nothing announced and nothing expected: the total is 1 byte.
        QTest::newRow("neither") << "/unannounced" << qint64(0) << 300000.0;
    }
    void streamsToDiskWithProgress()
    {
        QFETCH(QString, path);
        QFETCH(qint64, expected);
        QFETCH(double, last);
        FileServer server;
        QList<double> progress;
        const QString file = runTask(_downloadFileIn(_downloads.path(), server.url(path), QStringLiteral("m1"),
                                                     QStringLiteral("a/b.bin"), expected,
                                                     [&](double share) { progress << share; }));
        QCOMPARE(file, quillo(QStringLiteral("a_b.bin")));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), server.body);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), last);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    void alreadyDownloadedNeedsNoNetwork()
    {
        FileServer server;
        QDir().mkpath(quillo(QString()));
        QFile existing(quillo(QStringLiteral("report.pdf")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(QByteArray(300000, 'q'));
        existing.close();
        const QString file = runTask(_downloadFileIn(_downloads.path(), server.url(QStringLiteral("/file")),
                                                     QStringLiteral("m1"), QStringLiteral("report.pdf"), 300000, {}));
        QCOMPARE(file, quillo(QStringLiteral("report.pdf")));
        QCOMPARE(server.requests, 0);
        // Another length: a numbered copy is downloaded beside it.
        const QString second = runTask(_downloadFileIn(_downloads.path(), server.url(QStringLiteral("/file")),
                                                       QStringLiteral("m1"), QStringLiteral("report.pdf"), 12, {}));
        QCOMPARE(second, quillo(QStringLiteral("report (2).pdf")));
        QCOMPARE(server.requests, 1);
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "/missing" << QStringLiteral("보관 기간(5일)이 지난 파일입니다");
        QTest::newRow("500") << "/broken" << QStringLiteral("파일을 받지 못했습니다");
        QTest::newRow("cut short") << "/cut" << QStringLiteral("파일을 받지 못했습니다");
    }
    void failuresLeaveNoFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        FileServer server;
        const auto error = quillo::test::failureOf(_downloadFileIn(_downloads.path(), server.url(path), QStringLiteral("m1"),
                                                                   QStringLiteral("gone.txt"), 900000, {}));
        QCOMPARE(failureText(error), message);
        QVERIFY(!QFileInfo::exists(quillo(QStringLiteral("gone.txt"))));
    }

    void refusedConnection()
    {
        quint16 port;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/file").arg(port));
        const auto error = quillo::test::failureOf(
            _downloadFileIn(_downloads.path(), url, QStringLiteral("m1"), QStringLiteral("x.txt"), 0, {}));
        QCOMPARE(failureText(error), QStringLiteral("파일을 받지 못했습니다"));
        QVERIFY(!QFileInfo::exists(quillo(QStringLiteral("x.txt"))));
    }
};

QTEST_GUILESS_MAIN(DownloadTest)
#include "DownloadTest.moc"
