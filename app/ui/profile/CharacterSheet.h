#pragma once

#include "service/CharacterCatalog.h"
#include "ui/profile/AvatarPhoto.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace quillo::ui {

class FlowLayout;
class Spinner;

// Opens the character sheet from the bottom (70 % of the window) and yields the chosen avatar
// code, or nothing when it was dismissed. Choosing "사진파일" goes on to the user's own photo
// (pickAvatarPhoto with `uploader`) and yields its code.
QCoro::Task<std::optional<QString>> pickCharacter(QWidget *context, QString currentCode,
                                                  service::CharacterFetch loader, AvatarUpload uploader);

// The sheet's content: a chip per character kind and the photo chip, then the characters of the
// chosen kind (from the server, or the packaged ones when it cannot be reached).
class CharacterSheet : public QWidget {
    Q_OBJECT

public:
    CharacterSheet(service::CharacterFetch loader, const QString &currentCode, QWidget *parent = nullptr);

    QString kind() const { return _kind; }
    // Shows a kind, loading it the first time.
    void _show(const QString &kind);
    // Forgets the kind's result and loads it again.
    void _retry();

    // The codes shown for the current kind, in order (empty while loading).
    QStringList shownCodes() const;
    bool loading() const;
    bool offline() const;

signals:
    // The sheet's answer: a character code or the photo pick.
    void chosen(const QString &code);

private:
    QCoro::Task<> _load(QString kind);
    void _redraw();

    service::CharacterFetch _loader;
    QString _current;
    QString _kind;
    QHash<QString, service::CharacterLoad> _loaded;
    QSet<QString> _requested;

    QList<QPushButton *> _chips;
    QWidget *_offlineRow;
    QStackedWidget *_stack;
    Spinner *_spinner;
    QLabel *_empty;
    QScrollArea *_scroll;
    QWidget *_grid;
    FlowLayout *_flow;
};

} // namespace quillo::ui
