#include "Chimes.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillo::assetgen {
namespace {

constexpr int sampleRate = 44100;
constexpr double twoPi = 2.0 * std::numbers::pi;
// Peak level after normalising: about -3.5 dBFS, so nothing clips on any mixer.
constexpr double peakLevel = 0.67;

struct Partial {
    double ratio;  // frequency relative to the note
    double gain;
    double decay;  // seconds for the level to fall to 1/e
};

// A soft struck-bell voice: inharmonic upper partials fade faster than the fundamental.
const std::vector<Partial> bellPartials = {
    {1.0, 1.0, 0.20}, {2.0, 0.32, 0.12}, {2.76, 0.12, 0.07}, {5.40, 0.04, 0.04}};

struct Note {
    double start;  // seconds
    double freq;
    double gain;
    double attack; // seconds of raised-cosine fade-in, so no note starts with a click
    const std::vector<Partial> *partials;
    double glideFrom = 0; // start frequency of an exponential glide to freq, 0 for none
    double glideTime = 0;
};

std::vector<double> render(const std::vector<Note> &notes, double length)
{
    const int count = int(length * sampleRate);
    std::vector<double> out(count, 0.0);
    for (const Note &n : notes) {
        const int first = int(n.start * sampleRate);
        for (const Partial &p : *n.partials) {
            double phase = 0;
            for (int i = first; i < count; ++i) {
                const double t = double(i - first) / sampleRate;
                double f = n.freq;
                if (n.glideFrom > 0 && t < n.glideTime)
                    f = n.glideFrom * std::pow(n.freq / n.glideFrom, t / n.glideTime);
                phase += twoPi * f * p.ratio / sampleRate;
                double env = n.gain * p.gain * std::exp(-t / p.decay);
                if (t < n.attack)
                    env *= 0.5 - 0.5 * std::cos(std::numbers::pi * t / n.attack);
                out[i] += env * std::sin(phase);
            }
        }
    }
    // Fade the tail to true silence over the last 40 ms.
    const int tail = std::min(count, int(0.04 * sampleRate));
    for (int i = 0; i < tail; ++i) {
        const double k = double(i) / tail;
        out[count - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * k);
    }
    double peak = 0;
    for (double v : out)
        peak = std::max(peak, std::abs(v));
    if (peak > 0)
        for (double &v : out)
            v *= peakLevel / peak;
    return out;
}

QByteArray wavFile(const std::vector<double> &samples)
{
    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double v = std::clamp(samples[i], -1.0, 1.0);
        qToLittleEndian<qint16>(qint16(std::lround(v * 32767.0)), pcm.data() + i * 2);
    }
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto u16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(sampleRate);
    u32(sampleRate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

const std::vector<Partial> popPartials = {{1.0, 1.0, 0.05}, {2.0, 0.18, 0.03}, {3.0, 0.05, 0.02}};
const std::vector<Partial> glintPartials = {{1.0, 1.0, 0.14}, {2.0, 0.22, 0.08}, {3.01, 0.06, 0.05}};

} // namespace

QStringList chimeRecipes()
{
    return {QStringLiteral("ding"), QStringLiteral("pop"), QStringLiteral("sparkle")};
}

QByteArray chimeWav(const QString &recipe)
{
    if (recipe == QLatin1String("ding")) {
        // One clear bell at C6 with a quiet fifth above to round it out.
        return wavFile(render({{0.0, 1046.5, 1.0, 0.010, &bellPartials},
                               {0.0, 1568.0, 0.18, 0.010, &bellPartials}},
                              0.62));
    }
    if (recipe == QLatin1String("pop")) {
        // A bubble: a quick upward glide into a short pluck, answered by a softer higher one.
        return wavFile(render({{0.0, 880.0, 1.0, 0.004, &popPartials, 440.0, 0.035},
                               {0.07, 1318.5, 0.45, 0.004, &popPartials, 740.0, 0.03}},
                              0.26));
    }
    if (recipe == QLatin1String("sparkle")) {
        // A rising E major arpeggio of small glints, the last one left to ring.
        const double step = 0.065;
        return wavFile(render({{0 * step, 1318.5, 0.70, 0.008, &glintPartials},
                               {1 * step, 1661.2, 0.70, 0.008, &glintPartials},
                               {2 * step, 1975.5, 0.75, 0.008, &glintPartials},
                               {3 * step, 2637.0, 0.85, 0.008, &bellPartials}},
                              0.75));
    }
    return {};
}

} // namespace quillo::assetgen
