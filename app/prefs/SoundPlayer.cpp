#include "SoundPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace quillo::prefs {

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
}

SoundPlayer::~SoundPlayer()
{
    delete _sound.data();
}

QSoundEffect *SoundPlayer::_effect()
{
    // The effect belongs to the application, not to this player: the player lives in a
    // process-wide object that outlasts the application, and an effect destroyed after it
    // takes the audio back end down with it.
    if (!_sound)
        _sound = new QSoundEffect(QCoreApplication::instance());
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
