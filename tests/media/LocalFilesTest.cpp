#include "media/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::media;

namespace {

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

class LocalFilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _downloads;
    QString quillo(const QString &name) const { return _downloads.path() + QStringLiteral("/Quillo/") + name; }
    QString local(const QString &name, qint64 size) const { return _localFileIn(_downloads.path(), QStringLiteral("m1"), name, size); }

private slots:
    void cleanup() { QDir(_downloads.path() + QStringLiteral("/Quillo")).removeRecursively(); }

    void sanitisedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("reserved characters") << "a/b:c?.txt" << "a_b_c_.txt";
        QTest::newRow("all of them") << "\\/:*?\"<>|" << "_________";
        QTest::newRow("ordinary") << "report.pdf" << "report.pdf";
        QTest::newRow("blanks kept") << " notes .txt" << " notes .txt";
        QTest::newRow("korean") << "사진 모음.zip" << "사진 모음.zip";
        QTest::newRow("dot file") << ".env" << ".env";
    }
    void sanitisedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QCOMPARE(local(name, 10), quillo(stored));
    }

    void numberedCollisions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("third");
        QTest::newRow("pdf") << "report.pdf" << "report (2).pdf" << "report (3).pdf";
        QTest::newRow("two extensions") << "archive.tar.gz" << "archive.tar (2).gz" << "archive.tar (3).gz";
        QTest::newRow("dot file") << ".env" << ".env (2)" << ".env (3)";
        QTest::newRow("no extension") << "README" << "README (2)" << "README (3)";
    }
    void numberedCollisions()
    {
        QFETCH(QString, name);
        QFETCH(QString, second);
        QFETCH(QString, third);
        writeFile(quillo(name), 5);
        QCOMPARE(local(name, 5), quillo(name)); // same length: taken as already downloaded
        QCOMPARE(local(name, 9), quillo(second));
        writeFile(quillo(second), 7);
        QCOMPARE(local(name, 9), quillo(third));
        QCOMPARE(local(name, 7), quillo(second));
    }

    void expectedSizeZero()
    {
        writeFile(quillo(QStringLiteral("a.txt")), 3);
        QCOMPARE(local(QStringLiteral("a.txt"), 0), quillo(QStringLiteral("a (2).txt")));
        writeFile(quillo(QStringLiteral("empty.txt")), 0);
        QCOMPARE(local(QStringLiteral("empty.txt"), 0), quillo(QStringLiteral("empty.txt")));
    }

    void fallbackWithoutDownloads()
    {
        const QString path = _localFileIn(QString(), QStringLiteral("abc-123"), QStringLiteral("a/b.txt"), 4);
        QCOMPARE(path, QDir::tempPath() + QStringLiteral("/files/abc-123/a_b.txt"));
        // The media id comes from a message as well.
        const QString hostile = _localFileIn(QString(), QStringLiteral(".."), QStringLiteral(".."), 4);
        QCOMPARE(QFileInfo(hostile).absolutePath(), QDir::tempPath() + QStringLiteral("/files/__"));
    }

    void hostileNamesStayPlainFilesInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("dot dot") << ".." << "__";
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("dots and blanks") << ". . ." << "_____";
        QTest::newRow("blank") << " " << "_";
        QTest::newRow("path up") << "../../etc/passwd" << ".._.._etc_passwd";
        QTest::newRow("control characters") << QStringLiteral("a\nb\x01.txt") << "a_b_.txt";
        QTest::newRow("delete character") << QStringLiteral("x\x7f.txt") << "x_.txt";
        QTest::newRow("device") << "CON" << "_CON";
        QTest::newRow("device with extension") << "nul.txt" << "_nul.txt";
        QTest::newRow("device with blank") << "aux .log" << "_aux .log";
        QTest::newRow("serial port") << "COM1.pdf" << "_COM1.pdf";
        QTest::newRow("printer port") << "lpt9" << "_lpt9";
        QTest::newRow("superscript port") << QStringLiteral("COM\u00b9") << QStringLiteral("_COM\u00b9");
        QTest::newRow("not a device") << "COM10.txt" << "COM10.txt";
        QTest::newRow("console") << "CONOUT$" << "_CONOUT$";
    }
    void hostileNamesStayPlainFilesInside()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        const QString path = local(name, 3);
        QCOMPARE(path, quillo(stored));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(quillo(QString())).absolutePath());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        QVERIFY(QFileInfo(path).isFile());
    }

    void linksAndFoldersAreNeverReused()
    {
        QDir().mkpath(quillo(QStringLiteral("photo.jpg"))); // a folder of that name
        QCOMPARE(local(QStringLiteral("photo.jpg"), 0), quillo(QStringLiteral("photo (2).jpg")));
        writeFile(_downloads.filePath(QStringLiteral("outside.txt")), 4);
        QVERIFY(QFile::link(_downloads.filePath(QStringLiteral("outside.txt")), quillo(QStringLiteral("note.txt"))));
        QCOMPARE(local(QStringLiteral("note.txt"), 4), quillo(QStringLiteral("note (2).txt")));
        QVERIFY(QFile::link(_downloads.filePath(QStringLiteral("gone")), quillo(QStringLiteral("dangling.txt"))));
        QCOMPARE(local(QStringLiteral("dangling.txt"), 4), quillo(QStringLiteral("dangling (2).txt")));
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0B";
        QTest::newRow("512") << qint64(512) << "512B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1KB";
        QTest::newRow("1535") << qint64(1535) << "1KB";
        QTest::newRow("1536") << qint64(1536) << "2KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0MB";
        QTest::newRow("3.4MB") << qint64(3565158) << "3.4MB";
        QTest::newRow("1.25MB") << qint64(1310720) << "1.3MB";
        QTest::newRow("30MB") << qint64(31457280) << "30.0MB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(sizeText(bytes), text);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper case") << "Photo.JPG" << "jpg";
        QTest::newRow("last dot") << "archive.tar.gz" << "gz";
        QTest::newRow("no dot") << "README" << "";
        QTest::newRow("ends in dot") << "notes." << "";
        QTest::newRow("leading dot") << ".bashrc" << "bashrc";
        QTest::newRow("empty") << "" << "";
    }
    void extensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(extOf(name), ext);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("pdf") << "a.pdf" << "picture_as_pdf_outlined";
        QTest::newRow("heic") << "IMG_1.HEIC" << "image_outlined";
        QTest::newRow("webm") << "clip.webm" << "movie_outlined";
        QTest::newRow("ogg") << "voice.ogg" << "audiotrack_outlined";
        QTest::newRow("7z") << "backup.7z" << "folder_zip_outlined";
        QTest::newRow("cell") << "sheet.cell" << "table_chart_outlined";
        QTest::newRow("slides") << "slides.PPTX" << "slideshow_outlined";
        QTest::newRow("hwp") << "문서.hwp" << "description_outlined";
        QTest::newRow("json") << "data.json" << "insert_drive_file_outlined";
        QTest::newRow("none") << "Makefile" << "insert_drive_file_outlined";
    }
    void icons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(fileIconName(fileIcon(name)), icon);
    }
};

QTEST_GUILESS_MAIN(LocalFilesTest)
#include "LocalFilesTest.moc"
