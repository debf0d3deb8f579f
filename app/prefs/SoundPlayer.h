#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

class QSoundEffect;

namespace quillo::prefs {

// The one player of the packaged alert sounds. A new sound cuts off the one still playing; a
// missing file or a machine without an audio device stays silent.
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Plays "<folder>/<name>.wav".
    QCoro::Task<> play(const QString &name);
    void stop();

    // ":/sounds" unless changed (tests, tools).
    QString folder() const { return _folder; }
    void setFolder(const QString &folder) { _folder = folder; }

signals:
    // Every sound asked for, whether or not it can be heard.
    void requested(const QString &name);

private:
    QSoundEffect *_effect();

    QString _folder = QStringLiteral(":/sounds");
    QPointer<QSoundEffect> _sound;
};

} // namespace quillo::prefs
