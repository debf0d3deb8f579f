#include "SoundPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace quillo::prefs {

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
}

SoundPlayer::~SoundPlayer() = default;

QSoundEffect *SoundPlayer::_effect()
{
    if (!_sound)
        _sound = new QSoundEffect(this);
    return _sound;
}

void SoundPlayer::stop()
{
    if (_sound)
        _sound->stop();
}

QCoro::Task<> SoundPlayer::play(const QString &name)
{
    emit requested(name);
    stop();
    const QString path = _folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!QFileInfo::exists(path))
        co_return;
    const QUrl source = path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path)
                                                          : QUrl::fromLocalFile(path);
    QSoundEffect *effect = _effect();
    if (effect->source() != source)
        effect->setSource(source);
    // Without an audio device the effect reports an error status and plays nothing.
    effect->play();
    co_return;
}

} // namespace quillo::prefs
