#pragma once

#include "ui/kit/Icons.h"

#include <QList>
#include <QWidget>

#include <optional>

class QBoxLayout;

namespace quillo::ui {

// One tab of the home navigation: an icon (none: the "My" letters), a label and a badge count.
struct Destination {
    std::optional<Icon> icon;
    QString label;
    int badge = 0;
};

// The home screen's tabs: a bottom bar in the narrow layout, a rail in the wide one. Surface
// colour, a gold indicator at 25 % behind the selected icon, labels of 12 units (gold and bold
// when selected), badges shown only above 0.
class NavigationBar : public QWidget {
    Q_OBJECT

public:
    explicit NavigationBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    void setDestinations(const QList<Destination> &destinations);
    const QList<Destination> &destinations() const { return _destinations; }
    void setBadge(int index, int count);
    void setSelected(int index);
    int selected() const { return _selected; }
    // A widget above the destinations of the rail (the user's own avatar).
    void setHeader(QWidget *header);

    // The box of a destination, for painting and taps.
    QRect destinationRect(int index) const;

    QSize sizeHint() const override;

signals:
    void destinationChosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int _top() const;

    Qt::Orientation _orientation;
    QList<Destination> _destinations;
    int _selected = 0;
    QWidget *_header = nullptr;
};

} // namespace quillo::ui
