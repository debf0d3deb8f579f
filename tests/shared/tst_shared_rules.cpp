// The rules client and service both build in: which file names are never sent or opened, and
// which error codes the service may refuse with.
#include "shared/BlockedFiles.h"
#include "shared/ErrorCodes.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace quillo::shared;

class SharedRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void blockedExtension_data()
    {
        QTest::addColumn<QString>("name");
        // The extension expected back, in lower case and without its dot; empty means the file is
        // allowed. The expectation for isBlockedFile() is derived from the same column.
        QTest::addColumn<QString>("blocked");
        QTest::newRow("installer") << "setup.exe" << "exe";
        QTest::newRow("upper case") << "Setup.MSI" << "msi";
        QTest::newRow("trailing dot, as Windows saves it") << "run.bat." << "bat";
        // Dots and blanks alternate at the end, so stripping just one kind, or each kind once,
        // would not uncover cmd.
        QTest::newRow("trailing blanks and dots") << "tool.cmd . " << "cmd";
        QTest::newRow("only the last extension counts") << "report.txt.scr" << "scr";
        QTest::newRow("a program behind a document name") << "invoice.pdf.lnk" << "lnk";
        QTest::newRow("Linux package") << "quillo.deb" << "deb";
        QTest::newRow("desktop entry") << "open-me.desktop" << "desktop";
        QTest::newRow("document") << "report.pdf" << "";
        QTest::newRow("blocked word before the extension") << "exe.txt" << "";
        QTest::newRow("no extension") << "README" << "";
        // Without a dot the whole name is a stem, so a file called exe has no extension to block.
        QTest::newRow("the bare extension") << "exe" << "";
        QTest::newRow("empty") << "" << "";
    }
    void blockedExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, blocked);
        // The qualified name is needed because the slot of the same name hides the shared function
        // inside this class.
        QCOMPARE(quillo::shared::blockedExtension(name), blocked);
        QCOMPARE(isBlockedFile(name), !blocked.isEmpty());
    }

    void everyListedExtensionIsBlocked()
    {
        const QStringList &kinds = blockedExtensions();
        // A set drops duplicates, so equal sizes mean that no extension is listed twice.
        QCOMPARE(QSet<QString>(kinds.begin(), kinds.end()).size(), kinds.size());
        for (const QString &kind : kinds) {
            // Lookups answer in lower case, so an entry with a capital could not come back as
            // itself: x.EXE must give exe.
            QCOMPARE(kind, kind.toLower());
            QCOMPARE(quillo::shared::blockedExtension(QStringLiteral("x.") + kind.toUpper()), kind);
        }
    }

    void errorCodesAreUpperCaseWordsListedOnce()
    {
        const QStringList &codes = errorCodes();
        // One known code guards against an empty list, which would pass the other checks without
        // testing anything.
        QVERIFY(codes.contains(QStringLiteral("BAD_REQUEST")));
        QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());
        // LOGIN_LOCKED matches; a leading digit, a doubled or trailing underscore and a colon do
        // not. The colon has to stay out because it separates a code from its detail.
        static const QRegularExpression form(QStringLiteral("^[A-Z][A-Z0-9]*(_[A-Z0-9]+)*$"));
        for (const QString &code : codes)
            QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
    }

    void errorCodeWithADetailCountsByItsCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("listed");
        QTest::newRow("plain") << "NOT_MEMBER" << true;
        // Only the part before the colon is looked up, so the detail 240 needs no listing of its
        // own.
        QTest::newRow("with a detail") << "LOGIN_LOCKED:240" << true;
        QTest::newRow("unknown") << "NOT_A_CODE" << false;
        QTest::newRow("unknown with a detail") << "NOT_A_CODE:1" << false;
        QTest::newRow("case matters") << "not_member" << false;
        QTest::newRow("empty") << "" << false;
    }
    void errorCodeWithADetailCountsByItsCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, listed);
        QCOMPARE(isErrorCode(code), listed);
    }
};

QTEST_GUILESS_MAIN(SharedRulesTest)
#include "tst_shared_rules.moc"
