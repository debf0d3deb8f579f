/*
 * Checks the client's upload path against a local HTTP server that the test itself runs. A test
 * typically registers an answer for a path, drives putUpload, putUploadFile or httpSend to its end
 * with runTask or failureOf, and then compares what the server recorded with what the shared
 * Diagnostics log holds. The server is made anew before each test function and data row and
 * dropped afterwards. Checks that expect exactly one request or one log entry depend on nothing
 * being carried over from the row before.
 */
#include "ServiceFixture.h"

#include "CoroTest.h"
#include "diagnostics/Diagnostics.h"
#include "diagnostics/Failures.h"
#include "service/ServerError.h"
#include "service/ServerStatus.h"
#include "service/Http.h"
#include "service/Upload.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::HttpTestServer;
using quillo::test::TestResponse;
using quillo::test::runTask;

namespace {

// Filters the shared log by its `where` label, so entries logged by other parts of the service do
// not disturb the counts the tests check.
QList<diagnostics::DiagEntry> uploadEntries()
{
    QList<diagnostics::DiagEntry> found;
    for (const auto &entry : diagnostics::Diagnostics::instance().entries())
        if (entry.where == QStringLiteral("첨부 올리기"))
            found.append(entry);
    return found;
}

// Peak resident memory of this process in KiB since the last resetPeak().
qint64 peakKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   12345 kB" loses its six-character label, is trimmed and split at
    // the blank, which leaves 12345. Systems without this file or this line give -1, which the
    // caller takes as not measurable.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Writing 5 to clear_refs makes Linux set the peak back to the current resident size. The byte
// leaves QFile's buffer when the file closes on return, so before the caller's next peakKiB().
bool resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class TestUpload : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _server = test::freshService(true);
    }
    // Qt Test calls this after a failed row too, so a failure does not leave its server to the
    // next row.
    void cleanup() { _server.reset(); }

    void answerStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure"); // "" for success
        QTest::newRow("204") << 204 << "";
        QTest::newRow("201") << 201 << "";
        // Of the 2xx answers listed here only 201 and 204 count as success; 200 gets the same
        // general message as 500, with the status in brackets.
        QTest::newRow("200 is no success") << 200 << "파일을 올리지 못했습니다 (200)";
        QTest::newRow("413") << 413 << "파일이 너무 커서 보낼 수 없습니다";
        QTest::newRow("507 over the storage quota")
            << 507 << "올린 사진과 파일이 저장 공간을 다 채웠습니다. 지난 사진과 파일이 지워진 뒤 다시 보내 주세요";
        QTest::newRow("500") << 500 << "파일을 올리지 못했습니다 (500)";
    }
    void answerStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, failure);
        _server->answer("/upload/abc", {status, "", "text/plain"});
        const QByteArray body(3000, 'x');
        // failureOf hands the exception back instead of throwing it, so the request and the log
        // can be checked the same way for success and failure.
        const auto error = quillo::test::failureOf(putUpload(_server->baseUrl(), "/upload/abc", "image/jpeg", body));

        const auto requests = _server->requests("/upload/abc");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("PUT"));
        QCOMPARE(requests[0].header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(requests[0].header("content-length"), QByteArray("3000"));
        QCOMPARE(requests[0].body, body);
        const auto entries = uploadEntries();
        QCOMPARE(entries.size(), 1);
        if (failure.isEmpty()) {
            QVERIFY(!error);
            QCOMPARE(entries[0].kind, diagnostics::DiagKind::debug);
            // The size is whole KiB rounded down: 3000 / 1024 is 2.9, logged as 2KB. The duration
            // varies, hence the pattern.
            QVERIFY2(QRegularExpression("^2KB \\d+ms$").match(entries[0].text).hasMatch(), qPrintable(entries[0].text));
        } else {
            QVERIFY(error);
            // Only StateError is caught, so a failure of another type escapes the test function
            // instead of passing unnoticed. The message is the text for the user, while the log
            // entry keeps the bare HTTP status.
            try {
                std::rethrow_exception(error);
            } catch (const diagnostics::StateError &state) {
                QCOMPARE(state.message(), failure);
            }
            QCOMPARE(entries[0].kind, diagnostics::DiagKind::error);
            QCOMPARE(entries[0].text, QStringLiteral("HTTP %1").arg(status));
        }
    }

    void progressPerChunk()
    {
        _server->answer("/upload/p", {204, "", "text/plain"});
        QByteArray data(1000, 'a');
        QBuffer stream(&data);
        stream.open(QIODevice::ReadOnly);
        QList<double> fractions;
        UploadOptions options;
        options.stream = &stream;
        options.length = 1000;
        // 1000 bytes in chunks of 400 go out as 400, 400 and 200, so the running totals are 0.4,
        // 0.8 and 1.0 of the length.
        options.chunkSize = 400;
        options.onProgress = [&fractions](double fraction) { fractions.append(fraction); };
        runTask(putUpload(_server->baseUrl(), "/upload/p", "application/octet-stream", {}, options));
        QCOMPARE(fractions, (QList<double>{0.4, 0.8, 1.0}));
        QCOMPARE(_server->requests("/upload/p").value(0).body, data);
    }

    void responseTimeoutGrowsWithSize_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("timeoutMs");
        // The limit is 60 seconds plus one second for each full 262,144 bytes: one byte less adds
        // nothing, and 30 MiB holds 120 such blocks, giving 180 seconds.
        QTest::newRow("empty") << qint64(0) << 60000;
        QTest::newRow("262,143 bytes") << qint64(262143) << 60000;
        QTest::newRow("262,144 bytes") << qint64(262144) << 61000;
        QTest::newRow("30 MiB") << qint64(30) * 1024 * 1024 << 180000;
    }
    void responseTimeoutGrowsWithSize()
    {
        QFETCH(qint64, length);
        QFETCH(int, timeoutMs);
        QCOMPARE(uploadResponseTimeoutMs(length), timeoutMs);
    }

    // The response limit starts once the body is out; sending a body does not use it up.
    void responseLimitStartsAfterTheBody()
    {
        _server->setKeepBody(0);
        _server->answer("/upload/slow", TestResponse::silence());
        QNetworkAccessManager network;
        QByteArray body(4 * 1024 * 1024, 'b');
        QBuffer device(&body);
        device.open(QIODevice::ReadOnly);
        QNetworkRequest request(QUrl(_server->baseUrl() + "/upload/slow"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        HttpLimits limits;
        limits.connectMs = 2000;
        // Long enough for this process's own server to read the 4 MiB that the system took
        // (Wine hands the socket far more at once than Linux).
        limits.responseMs = 2000;
        // The 60 second limit of runTask throws TaskTimedOut, which is no TransportError, so it
        // cannot be mistaken for the response timeout expected here.
        try {
            runTask(httpSend(network, request, "PUT", &device, limits));
            QFAIL("should time out");
        } catch (const diagnostics::TransportError &error) {
            QVERIFY(error.isTimeout());
        }
        // The whole body arrived, so the limit did not cut the sending short. The server notices
        // the closed connection only through the event loop, hence the retrying comparison after
        // it.
        QCOMPARE(_server->requests("/upload/slow").value(0).bodySize, qint64(body.size()));
        QTRY_COMPARE_WITH_TIMEOUT(_server->closedByPeer(), 1, 2000);
    }

    void transportFailureGoesThroughFailRequest()
    {
        const QString dead = HttpTestServer::deadUrl();
        ServerStatus::instance().setBaseUrl(dead);
        const auto error = quillo::test::failureOf(putUpload(dead, "/upload/x", "image/jpeg", QByteArray(10, 'x')));
        try {
            std::rethrow_exception(error);
        } catch (const ServerError &server) {
            QCOMPARE(server.code(), QStringLiteral("NO_CONNECTION"));
        }
        const auto entries = uploadEntries();
        QCOMPARE(entries.size(), 1);
        // Only the start is compared: the error code for the client, then the transport error that
        // caused it.
        QVERIFY2(entries[0].text.startsWith("NO_CONNECTION TransportError: connection refused"), qPrintable(entries[0].text));
    }

    void bigFileIsStreamedFromDisk()
    {
        constexpr qint64 size = 30 * 1024 * 1024;
        QTemporaryDir dir;
        const QString path = dir.filePath("big.bin");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray block(1024 * 1024, 'q');
            for (int i = 0; i < 30; ++i)
                file.write(block);
        }
        // The server shares this process, so a body it kept would count towards the peak measured
        // below.
        _server->setKeepBody(0);
        _server->answer("/upload/big", {204, "", "text/plain"});
        double last = 0;
        int calls = 0;
        // The reset comes after the file is written, so the memory used for making it does not
        // hide growth during the upload.
        const bool measured = resetPeak();
        const qint64 before = peakKiB();
        runTask(putUploadFile(_server->baseUrl(), "/upload/big", "application/octet-stream", path,
                              [&](double fraction) { last = fraction; ++calls; }),
                60000);
        const qint64 peak = peakKiB();
        QCOMPARE(_server->requests("/upload/big").value(0).bodySize, size);
        QCOMPARE(last, 1.0);
        // 480 calls for 30 MiB means progress at least once per 64 KiB on average.
        QVERIFY(calls >= 30 * 16);
        // The skip stands after the transfer checks, so those still count where memory cannot be
        // measured.
        if (!measured || before < 0)
            QSKIP("peak memory cannot be measured here");
        const qint64 growth = peak - before;
        qInfo("30 MiB upload: peak resident memory grew by %lld KiB (from %lld KiB)", growth, before);
        // The allowance is a quarter of the file, 7680 KiB; reading the file into memory whole
        // would take about 30720 KiB.
        QVERIFY2(growth < size / 1024 / 4, qPrintable(QStringLiteral("grew by %1 KiB").arg(growth)));
    }

private:
    std::unique_ptr<HttpTestServer> _server;
};

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
