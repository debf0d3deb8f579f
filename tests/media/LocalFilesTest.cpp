/*
 * Checks how a received file's name becomes a path in the Quillo folder under Downloads, and how
 * its size, extension and icon are shown. Most path tests go through local(), which asks
 * _localFileIn for media m1 inside a temporary folder. The answer is only a proposal: a test has
 * to create the file before the next call sees that name as taken. The temporary folder is shared
 * by the tests, and cleanup() removes the Quillo folder in it after each test and data row.
 */
#include "media/DownloadIndex.h"
#include "media/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::media;

namespace {

// Creates missing parent folders first, as opening a file does not. A failed QVERIFY returns from
// this helper only, so the calling test runs on, already marked as failed.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

// On Windows a path also has to stay within MAX_PATH.
bool withinMaxPath(const QString &path)
{
#if defined(Q_OS_WIN)
    // MAX_PATH is 260 and counts the terminating null, which leaves 259 characters.
    return QDir::toNativeSeparators(path).size() <= 259;
#else
    Q_UNUSED(path);
    return true;
#endif
}

} // namespace

class LocalFilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _downloads;
    QString quillo(const QString &name) const { return _downloads.path() + QStringLiteral("/Quillo/") + name; }
    QString local(const QString &name, qint64 size) const { return _localFileIn(_downloads.path(), QStringLiteral("m1"), name, size); }

private slots:
    // A report.pdf left over from one row would turn the next answer for that name into report
    // (2).pdf.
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
        // Windows would write these without their last dots and blanks.
        QTest::newRow("trailing dot") << "report." << "report_";
        QTest::newRow("trailing blanks") << "notes.txt  " << "notes.txt__";
        QTest::newRow("trailing dots and blank") << "a.txt. ." << "a.txt___";
        // Once the dot is replaced, CON_ is no longer a device name and gets no underscore in
        // front.
        QTest::newRow("device behind trailing dot") << "CON." << "CON_";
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
        // The number goes before the last extension only.
        QTest::newRow("two extensions") << "archive.tar.gz" << "archive.tar (2).gz" << "archive.tar (3).gz";
        // A leading dot begins the name, not an extension, so the number goes at the end.
        QTest::newRow("dot file") << ".env" << ".env (2)" << ".env (3)";
        QTest::newRow("no extension") << "README" << "README (2)" << "README (3)";
    }
    void numberedCollisions()
    {
        QFETCH(QString, name);
        QFETCH(QString, second);
        QFETCH(QString, third);
        QCOMPARE(local(name, 5), quillo(name));
        writeFile(quillo(name), 5);
        // Of the same length or not, a file that is there is another file.
        QCOMPARE(local(name, 5), quillo(second));
        // Asking again gives the same path, since nothing was created at the last one.
        QCOMPARE(local(name, 9), quillo(second));
        writeFile(quillo(second), 7);
        QCOMPARE(local(name, 7), quillo(third));
    }

    // The file recorded for the media id is given again; another media of that name is not given it.
    void recordedDownloadIsFoundByMediaId()
    {
        writeFile(quillo(QStringLiteral("empty.txt")), 0);
        // The index ties the id to a path, and the length 0 of the file must not make it count as
        // missing.
        DownloadIndex(quillo(QString())).record(QStringLiteral("m1"), quillo(QStringLiteral("empty.txt")));
        QCOMPARE(local(QStringLiteral("empty.txt"), 0), quillo(QStringLiteral("empty.txt")));
        QCOMPARE(local(QStringLiteral("renamed since.txt"), 0), quillo(QStringLiteral("empty.txt")));
        QCOMPARE(_localFileIn(_downloads.path(), QStringLiteral("m2"), QStringLiteral("empty.txt"), 0),
                 quillo(QStringLiteral("empty (2).txt")));
    }

    // Names longer than the file system takes are cut to fit (255 bytes of UTF-8 here), at a whole
    // character, keeping the extension and the number.
    void longNamesFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        const QString korean(200, QChar(0xD55C)); // 3 bytes each
        QTest::newRow("korean") << korean + QStringLiteral(".pdf") << ".pdf";
        QTest::newRow("latin") << QString(300, u'a') + QStringLiteral(".tar.gz") << ".gz";
        // 251 + 4 is exactly 255 bytes: the plain name fits, but the four bytes of the number must
        // be taken from the stem.
        QTest::newRow("just fits") << QString(251, u'b') + QStringLiteral(".txt") << ".txt";
        QTest::newRow("no extension") << QString(120, QChar(0xD55C)) << "";
        QString emoji;
        // 4 + 3 + 4 bytes for woman, joiner and laptop, 880 in all; a cut may fall only between
        // whole sequences.
        for (int i = 0; i < 80; ++i)
            emoji += QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one character of 11 bytes
        QTest::newRow("emoji sequences") << emoji + QStringLiteral(".png") << ".png";
        // The part after the dot is itself longer than 255 bytes, so no extension is expected to
        // survive.
        QTest::newRow("mostly extension") << QStringLiteral("a.") + QString(300, u'x') << "";
    }
    void longNamesFit()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QDir().mkpath(quillo(QString()));
        QString previous;
        // Each round creates the file it was given, so the next one must come back with a higher
        // number.
        for (int n = 1; n <= 3; ++n) {
            const QString path = local(name, 10);
            const QString stored = QFileInfo(path).fileName();
            QVERIFY2(stored.toUtf8().size() <= 255, qPrintable(stored));
            if (!ext.isEmpty())
                QVERIFY(stored.endsWith((n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + ext));
            if (name.toUtf8().size() > 255 || !withinMaxPath(quillo(name)))
                QVERIFY(stored.size() < name.size());
            else if (n == 1)
                QCOMPARE(stored, name);
            // Nothing cut in the middle of a character.
            QCOMPARE(QString::fromUtf8(stored.toUtf8()), stored);
            // Half a surrogate pair would not survive the round trip above; this catches a
            // replacement character that was already put in while cutting.
            QVERIFY(!stored.contains(QChar::ReplacementCharacter));
            // Cuts off extension and number; what is left must end in the laptop, not in a lone
            // woman or a joiner.
            if (name.contains(QChar(0x200D)))
                QVERIFY(stored.section(QStringLiteral(".png"), 0, 0).section(u' ', 0, 0).endsWith(QStringLiteral("\U0001F4BB")));
            // The file system takes it.
            QFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(file.errorString()));
            file.close();
            QVERIFY(path != previous);
            previous = path;
        }
    }

    // Explorer and most Windows programs cannot open a path beyond MAX_PATH: deep in a long
    // Downloads path, names are cut to what is left of it.
    void deepFoldersKeepPathsOpenable()
    {
        // Four 45-letter folders and the slashes between them are 183 characters; with /Quillo/
        // and the 104-character name that is 295 even without the temporary path, well over 259.
        const QString downloads = _downloads.filePath(QStringLiteral("%1/%1/%1/%1").arg(QString(45, u'd')));
        QDir().mkpath(downloads + QStringLiteral("/Quillo"));
        QString previous;
        for (int n = 1; n <= 2; ++n) {
            const QString path = _localFileIn(downloads, QStringLiteral("m1"), QString(100, u'b') + QStringLiteral(".zip"), 3);
            QVERIFY(path != previous);
            QVERIFY(path.endsWith(n == 1 ? QStringLiteral(".zip") : QStringLiteral(" (2).zip")));
            QVERIFY(QFileInfo(path).fileName().startsWith(u'b'));
#if defined(Q_OS_WIN)
            QVERIFY2(QDir::toNativeSeparators(path).size() <= 259, qPrintable(path));
#endif
            QFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(file.errorString()));
            previous = path;
        }
    }

    // The limit is passed in, so the Windows rule is checked on each platform. 300 characters of
    // one unit each and a tail of 10 are cut to 245 + 10; counted in UTF-8 bytes, 245 such
    // characters would already take 735.
    void windowsCountsUtf16Units()
    {
        const NameLimit limit{NameLimit::Unit::utf16, 255};
        const QString fitted = fitName(QString(300, QChar(0xD55C)), QStringLiteral(" (12).docx"), limit);
        QCOMPARE(fitted.size(), 255);
        QVERIFY(fitted.endsWith(QStringLiteral(" (12).docx")));
    }

    // Without a Downloads folder each media id gets a folder of its own under the temporary path.
    // The test creates nothing there, and cleanup() would not remove it.
    void fallbackWithoutDownloads()
    {
        const QString path = _localFileIn(QString(), QStringLiteral("abc-123"), QStringLiteral("a/b.txt"), 4);
        QCOMPARE(path, QDir::tempPath() + QStringLiteral("/files/abc-123/a_b.txt"));
        // The media id comes from a message as well.
        const QString hostile = _localFileIn(QString(), QStringLiteral(".."), QStringLiteral(".."), 4);
        // Left as it is, an id of two dots would lead out of files, so it is replaced like a file
        // name.
        QCOMPARE(QFileInfo(hostile).absolutePath(), QDir::tempPath() + QStringLiteral("/files/__"));
    }

    void hostileNamesStayPlainFilesInside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("dot dot") << ".." << "__";
        QTest::newRow("dot") << "." << "_";
        // An empty name would give the folder's own path.
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("dots and blanks") << ". . ." << "_____";
        QTest::newRow("blank") << " " << "_";
        QTest::newRow("path up") << "../../etc/passwd" << ".._.._etc_passwd";
        QTest::newRow("control characters") << QStringLiteral("a\nb\x01.txt") << "a_b_.txt";
        QTest::newRow("delete character") << QStringLiteral("x\x7f.txt") << "x_.txt";
        QTest::newRow("device") << "CON" << "_CON";
        // Windows takes a device name for the device whatever extension follows, hence the
        // underscore in front.
        QTest::newRow("device with extension") << "nul.txt" << "_nul.txt";
        QTest::newRow("device with blank") << "aux .log" << "_aux .log";
        QTest::newRow("serial port") << "COM1.pdf" << "_COM1.pdf";
        QTest::newRow("printer port") << "lpt9" << "_lpt9";
        // Windows counts the superscript digits 1 to 3 as port numbers as well.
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
        // A device can accept the open without a file coming into being; isFile() tells the two
        // apart.
        QVERIFY(QFileInfo(path).isFile());
    }

    void linksAndFoldersAreNeverReused()
    {
        QDir().mkpath(quillo(QStringLiteral("photo.jpg"))); // a folder of that name
        QCOMPARE(local(QStringLiteral("photo.jpg"), 0), quillo(QStringLiteral("photo (2).jpg")));
        writeFile(_downloads.filePath(QStringLiteral("outside.txt")), 4);
        QVERIFY(QFile::link(_downloads.filePath(QStringLiteral("outside.txt")), quillo(QStringLiteral("note.txt"))));
        // Writing to a link would reach the file it points to, so a link takes up its name like a
        // file, even though the size of outside.txt matches the 4 asked for.
        QCOMPARE(local(QStringLiteral("note.txt"), 4), quillo(QStringLiteral("note (2).txt")));
        QVERIFY(QFile::link(_downloads.filePath(QStringLiteral("gone")), quillo(QStringLiteral("dangling.txt"))));
        // Qt's exists() follows links and says no for a broken one, so the link itself has to be
        // looked for.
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
        // 1535 / 1024 is 1.499 and 1536 / 1024 is 1.5, so halves round up.
        QTest::newRow("1535") << qint64(1535) << "1KB";
        QTest::newRow("1536") << qint64(1536) << "2KB";
        // The unit follows from the byte count before rounding, so this is 1024KB and not 1.0MB.
        QTest::newRow("1048575") << qint64(1048575) << "1024KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0MB";
        QTest::newRow("3.4MB") << qint64(3565158) << "3.4MB";
        // 1.25 is exact in binary; formatting that rounds ties to even would give 1.2.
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
        // Unlike in numbering, a leading dot does start an extension here.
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
