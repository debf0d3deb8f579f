// The secure store on the platform's own: a real Secret Service (a private session bus and a
// gnome-keyring daemon started by this test with a throw-away keyring folder), or Windows'
// credential store.

#include "CoroTest.h"
#include "TestKeyring.h"
#include "diagnostics/Diagnostics.h"
#include "service/AppAuth.h"
#include "service/SecureStore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using namespace quillo::service;
using quillo::test::runTask;
using quillo::test::TestKeyring;

class TestSecureStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = TestKeyring::missing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY(_home.isValid());
        QVERIFY(_keyring.start(_home.path()));
    }

    void init() { diagnostics::Diagnostics::reset(); }

    void entriesLiveInThePlatformStore()
    {
        KeychainStore store("QuilloTest");
        QVERIFY(!runTask(store.read("token"), 20000));
        runTask(store.write("token", "t-1"), 20000);
        runTask(store.write("refresh", ""), 20000);
        QVERIFY(!store.usingMemory());

        // Another store object (a new run) sees the same entries.
        KeychainStore again("QuilloTest");
        QCOMPARE(runTask(again.read("token"), 20000).value_or("-"), QStringLiteral("t-1"));
        QCOMPARE(runTask(again.read("refresh"), 20000).value_or("-"), QString());
        runTask(again.remove("token"), 20000);
        runTask(again.remove("token"), 20000); // removing an absent entry is fine
        QVERIFY(!runTask(store.read("token"), 20000));
        QVERIFY(diagnostics::Diagnostics::instance().entries().isEmpty());
    }

    void deviceIdIsMadeOnce()
    {
        auto first = runTask(AppAuth::open(std::make_shared<KeychainStore>("QuilloDevice"), "http://127.0.0.1:1", "k"), 20000);
        QVERIFY(QRegularExpression("^vantor-[0-9a-f]{32}$").match(first->deviceId()).hasMatch());
        auto second = runTask(AppAuth::open(std::make_shared<KeychainStore>("QuilloDevice"), "http://127.0.0.1:1", "k"), 20000);
        QCOMPARE(second->deviceId(), first->deviceId());
    }

private:
    QTemporaryDir _home;
    TestKeyring _keyring;
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
