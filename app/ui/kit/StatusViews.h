#pragma once

#include "ui/kit/StatusIcons.h"
#include "ui/kit/Views.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace quillo::ui {

// A status icon as a coloured circle with a thin dark rim and the white symbol; its label shows
// on hover.
class StatusBadge : public QWidget {
    Q_OBJECT

public:
    StatusBadge(const StatusIcon &icon, int side, QWidget *parent = nullptr);
    const StatusIcon &icon() const { return _icon; }

    // Paints a badge into `box` (the same drawing, for delegates).
    static void paint(QPainter &painter, const StatusIcon &icon, const QRectF &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatusIcon _icon;
};

// The status line of a person: the message, else the status icon's label, else `empty`.
QString statusLineText(const StatusOf &person, const QString &empty = {});
ElidedLabel *statusLine(const StatusOf &person, const QString &empty = {}, int maxLines = 0,
                        Qt::Alignment align = Qt::AlignLeft, QWidget *parent = nullptr);

// The name of a person after a status badge (when the person has a known status icon).
class NameText : public QWidget {
    Q_OBJECT

public:
    NameText(const StatusOf &person, int iconSize = 20, int maxLines = 1,
             std::optional<QString> name = std::nullopt, QWidget *parent = nullptr);
    ElidedLabel *label() const { return _label; }
    StatusBadge *badge() const { return _badge; }

private:
    ElidedLabel *_label;
    StatusBadge *_badge = nullptr;
};

NameText *nameText(const StatusOf &person, int iconSize = 20, int maxLines = 1,
                   std::optional<QString> name = std::nullopt, QWidget *parent = nullptr);

// "상태 아이콘": opens a menu of "없음" and the nine statuses; choosing one calls `onSelect`.
class StatusMenuButton : public QPushButton {
    Q_OBJECT

public:
    StatusMenuButton(const QString &currentKey, std::function<void(const QString &)> onSelect,
                     QWidget *parent = nullptr);

    void setCurrentKey(const QString &key);
    QString currentKey() const { return _current; }
    void setBusy(bool busy);

    QMenu *menu() const { return _menu; }
    bool menuOpen() const;
    // The menu's entries in order; each carries its key as data.
    QList<QAction *> entries() const;

private:
    void _toggle();
    void _rebuild();

    QString _current;
    std::function<void(const QString &)> _onSelect;
    QMenu *_menu;
};

} // namespace quillo::ui
