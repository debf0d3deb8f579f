#include "media/CutOut.h"

#include "media/Background.h"
#include "media/Decode.h"
#include "media/LargeBuffer.h"
#include "media/Limits.h"
#include "media/PngAnimation.h"

#include <QBuffer>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillo::media {

namespace {

constexpr int borderWhiteMin = 232;
constexpr int borderWhiteSpread = 24;
constexpr double borderWhiteShare = 0.9;
constexpr int fillMin = 170;
constexpr int fillSpread = 16;

struct Tone {
    int min;
    int spread;
};

inline Tone toneOf(const std::uint8_t *p)
{
    const int lo = std::min({p[0], p[1], p[2]});
    const int hi = std::max({p[0], p[1], p[2]});
    return {lo, hi - lo};
}

// Halves away from zero, for a non-negative numerator and a positive denominator.
inline std::int64_t roundedQuotient(std::int64_t numerator, std::int64_t denominator)
{
    return (2 * numerator + denominator) / (2 * denominator);
}

QImage workingForm(const QImage &image)
{
    // Deeper formats are rounded to 8 bits by Qt's conversion.
    return image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGBA8888);
}

// Mask values.
constexpr std::uint8_t foreground = 0;
constexpr std::uint8_t background = 1;
constexpr std::uint8_t fillable = 4; // working mark before the fill, never left in the mask

// Marks every foreground pixel that has a pixel of `ring` in its 3 x 3 neighbourhood as ring + 1.
// Marking at once is safe: a pixel turned into ring + 1 never counts as a `ring` neighbour.
// Rows of "is ring" flags are kept padded by one column on each side, so that every inner loop
// is a plain element-wise operation the compiler vectorises.
void growRing(std::uint8_t *mask, int width, int height, std::uint8_t ring)
{
    const std::size_t padded = std::size_t(width) + 2;
    std::vector<std::uint8_t> flags(3 * padded, 0), column(padded, 0);
    auto flagRow = [&](int y, std::uint8_t *out) {
        const std::uint8_t *m = mask + std::size_t(y) * width;
        for (int x = 0; x < width; ++x)
            out[x + 1] = m[x] == ring;
    };
    std::uint8_t *above = flags.data(), *here = above + padded, *below = here + padded;
    flagRow(0, here);
    const std::uint8_t grown = std::uint8_t(ring + 1);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height)
            flagRow(y + 1, below);
        else
            std::fill(below, below + padded, 0);
        std::uint8_t *c = column.data();
        for (std::size_t x = 0; x < padded; ++x)
            c[x] = above[x] | here[x] | below[x];
        std::uint8_t *m = mask + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t touched = c[x] | c[x + 1] | c[x + 2];
            const std::uint8_t grow = std::uint8_t(touched & (m[x] == foreground));
            m[x] = grow ? grown : m[x];
        }
        std::uint8_t *done = above;
        above = here;
        here = below;
        below = done;
    }
}

} // namespace

std::optional<int> _whiteBorder(const QImage &input)
{
    const QImage frame = workingForm(input);
    const int width = frame.width(), height = frame.height();
    std::int64_t visits = 0, whiteVisits = 0, whiteSum = 0;
    auto check = [&](int x, int y) {
        ++visits;
        const std::uint8_t *p = frame.constScanLine(y) + 4 * x;
        if (p[3] != 255)
            return;
        const Tone tone = toneOf(p);
        if (tone.min < borderWhiteMin || tone.spread > borderWhiteSpread)
            return;
        ++whiteVisits;
        whiteSum += tone.min;
    };
    if (width > 0 && height > 0) {
        for (int x = 0; x < width; ++x) {
            check(x, 0);
            check(x, height - 1);
        }
        for (int y = 1; y <= height - 2; ++y) {
            check(0, y);
            check(width - 1, y);
        }
    }
    if (visits == 0 || double(whiteVisits) / double(visits) < borderWhiteShare)
        return std::nullopt;
    return int(roundedQuotient(whiteSum, whiteVisits));
}

QImage _cut(QImage input, int level)
{
    QImage out = workingForm(input);
    input = QImage(); // drop our reference so that bits() below detaches only when shared
    const int width = out.width(), height = out.height();
    if (width <= 0 || height <= 0)
        return out;
    std::uint8_t *pixels = out.bits(); // copies here when the caller still holds the frame
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // One pass marks every pixel light and grey enough to be filled; the fill then only compares
    // mask bytes. The set of pixels reached from the edge does not depend on the visiting order,
    // so the fill walks whole runs of a row (a span fill) instead of single queued pixels.
    LargeBlock maskBlock = largeBlock(count);
    std::uint8_t *const mask = maskBlock.get();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = pixels + 4 * i;
        const int lo = std::min({p[0], p[1], p[2]});
        const int hi = std::max({p[0], p[1], p[2]});
        mask[i] = lo >= fillMin && hi - lo <= fillSpread ? fillable : foreground;
    }
    // Starts of runs still to fill; a run already filled when its start comes up is skipped.
    std::vector<std::pair<int, int>> pending;
    auto seed = [&](int x, int y) {
        if (mask[std::size_t(y) * width + x] == fillable)
            pending.emplace_back(x, y);
    };
    for (int x = 0; x < width; ++x) {
        seed(x, 0);
        seed(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        seed(0, y);
        seed(width - 1, y);
    }
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        std::uint8_t *row = mask + std::size_t(y) * width;
        if (row[x] != fillable)
            continue;
        int left = x, right = x;
        while (left > 0 && row[left - 1] == fillable)
            --left;
        while (right < width - 1 && row[right + 1] == fillable)
            ++right;
        std::fill(row + left, row + right + 1, background);
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height)
                continue;
            // Queue the start of every fillable run over [left, right]; memchr finds them.
            const std::uint8_t *next = mask + std::size_t(ny) * width;
            const std::uint8_t *end = next + right + 1;
            const std::uint8_t *at = next + left;
            while ((at = static_cast<const std::uint8_t *>(std::memchr(at, fillable, std::size_t(end - at))))) {
                pending.emplace_back(int(at - next), ny);
                while (at < end && *at == fillable)
                    ++at;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] == fillable)
            mask[i] = foreground; // light, but not connected to the edge
    }

    growRing(mask, width, height, 1);
    growRing(mask, width, height, 2);

    // Un-blending as lookup tables: colour[min][value] and alpha[min][alpha], exact rational
    // rounding instead of floating point so that halves round the same on every machine.
    const int L = std::clamp(level, 1, 255);
    std::vector<std::uint8_t> colour(std::size_t(L) * 256), alpha(std::size_t(L) * 256);
    for (int mn = 0; mn < L; ++mn) {
        for (int v = 0; v < 256; ++v) {
            const std::int64_t c = v >= mn ? roundedQuotient(std::int64_t(v - mn) * L, L - mn) : 0;
            colour[std::size_t(mn) * 256 + v] = std::uint8_t(std::min<std::int64_t>(c, 255));
            alpha[std::size_t(mn) * 256 + v] = std::uint8_t(roundedQuotient(std::int64_t(L - mn) * v, L));
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (mask[i] == foreground)
            continue;
        std::uint8_t *p = pixels + 4 * i;
        const int mn = std::min({p[0], p[1], p[2]});
        if (mn >= L) {
            p[3] = 0;
            continue;
        }
        const std::uint8_t *row = colour.data() + std::size_t(mn) * 256;
        p[0] = row[p[0]];
        p[1] = row[p[1]];
        p[2] = row[p[2]];
        p[3] = alpha[std::size_t(mn) * 256 + p[3]];
    }
    return out;
}

std::optional<CutOut> cutOutWhite(const QByteArray &bytes, CutOutStats *stats)
{
    QBuffer buffer;
    buffer.setData(bytes);
    auto reader = imageReader(buffer);
    const QSize announced = reader->size();
    if (announced.isValid() && !sizeWithinLimit(announced, limits::maxDecodePixels))
        return std::nullopt;
    const int announcedFrames = reader->imageCount();
    if (announcedFrames > limits::maxFrames)
        return std::nullopt;

    QImage first = reader->read();
    if (first.isNull())
        return std::nullopt;
    first = workingForm(first);
    const std::optional<int> level = _whiteBorder(first);
    if (!level)
        return std::nullopt;

    // Qt reports repeats after the first run (-1: for ever); APNG counts runs (0: for ever).
    const int loops = reader->loopCount();
    AnimatedPngWriter writer(loops < 0 ? 0 : loops + 1);
    const QSize size = first.size();
    qint64 pixels = 0;
    QElapsedTimer clock;
    auto cutAndAdd = [&](QImage frame, int delay) {
        clock.start();
        const QImage cut = _cut(std::move(frame), *level);
        if (stats) {
            stats->cutNanoseconds += clock.nsecsElapsed();
            stats->pixels += qint64(cut.width()) * cut.height();
            ++stats->frames;
        }
        writer.addFrame(cut, delay);
    };

    pixels += qint64(size.width()) * size.height();
    cutAndAdd(std::move(first), reader->nextImageDelay());
    // Frames are read, cut and encoded one at a time: only one frame is held in working form.
    while (announcedFrames <= 0 || writer.frameCount() < announcedFrames) {
        QImage next = reader->read();
        if (next.isNull())
            break; // the end, or a damaged tail: keep the frames read so far
        pixels += qint64(size.width()) * size.height();
        if (writer.frameCount() >= limits::maxFrames || pixels > limits::maxAnimationPixels)
            return std::nullopt;
        next = workingForm(next);
        if (next.size() != size)
            next = next.copy(QRect(QPoint(0, 0), size)); // outside the frame stays transparent
        cutAndAdd(std::move(next), reader->nextImageDelay());
    }
    return CutOut{writer.finish(), size.height(), size.width()};
}

QCoro::Task<std::optional<CutOut>> cutOutWhiteInBackground(QByteArray bytes)
{
    // A named task: GCC 12 can destroy a temporary of a co_await expression twice.
    auto work = inBackground([bytes = std::move(bytes)] { return cutOutWhite(bytes); });
    std::optional<CutOut> cut = co_await std::move(work);
    co_return cut;
}

} // namespace quillo::media
