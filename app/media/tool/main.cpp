// quillo-media shrink IN OUT LONGEST QUALITY | cutout IN OUT.png [--timing] | size IN
#include "diagnostics/Failures.h"
#include "media/CutOut.h"
#include "media/Photo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <exception>

namespace {

using namespace quillo;

const char *const usageText = "usage: quillo-media shrink IN OUT LONGEST QUALITY\n"
                              "       quillo-media cutout IN OUT.png [--timing]\n"
                              "       quillo-media size IN\n";

// 64 marks a wrong command line, apart from 1 for a failure and 2 for a picture with nothing to
// cut.
int usage()
{
    std::fputs(usageText, stderr);
    return 64;
}

// The input file mapped into memory rather than copied: a camera picture is tens of megabytes.
class Input {
public:
    // bytes() may point straight into the mapping, which lasts only as long as _file. The Input
    // must therefore outlive each use of its bytes, copies of the QByteArray included. A temporary
    // in a call's argument does, as it lives until the full expression ends.
    explicit Input(const QString &path) : _file(path)
    {
        if (!_file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString() + ": " + _file.errorString().toStdString());
        // An empty file cannot be mapped, and a pipe reports size 0 though it has content; both
        // are read the ordinary way, as is a file whose mapping fails.
        if (_file.size() > 0) {
            if (uchar *mapped = _file.map(0, _file.size())) {
                _bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), _file.size());
                return;
            }
        }
        _bytes = _file.readAll();
    }
    const QByteArray &bytes() const { return _bytes; }

private:
    QFile _file;
    QByteArray _bytes;
};

void writeOutput(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // existing output as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// The whole text must be a number: "80px" is refused, as are 0 and anything above max.
int positive(const QString &text, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > max)
        throw std::invalid_argument("not a number in 1.." + std::to_string(max) + ": " + text.toStdString());
    return value;
}

int run(const QStringList &args)
{
    // args[0] is the program itself. Without a command this is empty, matches no branch and ends
    // at the usage text.
    const QString command = args.value(1);
    // Asked for, the usage is an answer rather than an error.
    if (args.size() == 2 && (command == u"--help" || command == u"-h")) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (command == u"shrink" && args.size() == 6) {
        // Both numbers are checked before the input is opened, so a typing error costs no
        // decoding.
        const int longest = positive(args[4], 65535);
        const int quality = positive(args[5], 100);
        writeOutput(args[3], media::_shrink(Input(args[2]).bytes(), longest, quality));
        return 0;
    }
    if (command == u"cutout" && (args.size() == 4 || (args.size() == 5 && args[4] == u"--timing"))) {
        media::CutOutStats stats;
        const auto cut = media::cutOutWhite(Input(args[2]).bytes(), &stats);
        // No pixels means nothing was measured, and the rate would divide by zero. 12,000,000
        // pixels in 60,000,000 ns print as 12 MP, 60 ms and 5 ms/MP. They go to stderr, which
        // leaves stdout to the size line.
        if (args.size() == 5 && stats.pixels > 0) {
            const double ms = double(stats.cutNanoseconds) / 1e6;
            std::fprintf(stderr, "cut: %d frame(s), %.3f MP, %.2f ms, %.2f ms/MP\n", stats.frames,
                         double(stats.pixels) / 1e6, ms, ms / (double(stats.pixels) / 1e6));
        }
        if (!cut) {
            // Exit 2: the picture does not stand on white and would be sent unchanged.
            std::fputs("no white border: nothing to cut\n", stderr);
            return 2;
        }
        writeOutput(args[3], cut->bytes);
        std::printf("%d %d\n", cut->width, cut->height);
        return 0;
    }
    if (command == u"size" && args.size() == 3) {
        const QSize size = media::imageSize(Input(args[2]).bytes());
        std::printf("%d %d\n", size.width(), size.height());
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    // arguments() needs the application object to exist.
    QCoreApplication app(argc, argv);
    try {
        return run(QCoreApplication::arguments());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "quillo-media: %s\n", diagnostics::textOf(error).toUtf8().constData());
        return 1;
    }
}
