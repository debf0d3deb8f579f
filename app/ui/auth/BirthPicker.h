#pragma once

#include <QDate>
#include <QSpinBox>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quillo::ui {

// The birth date as text for a country: "2001년 3월 9일", "2001年3月9日" (JP) or "03/09/2001" (US).
QString birthText(const QDate &date, const QString &country = QStringLiteral("KR"));

// Shows the birth-date sheet: a wheel date picker in the country's locale and order, starting at
// `initial` or at 1 January fifteen years ago. Yields the date of "확인", or none.
QCoro::Task<std::optional<QDate>> pickBirth(QWidget *context, std::optional<QDate> initial,
                                            QString country = QStringLiteral("KR"));

// One wheel of the picker: the value in the middle, its neighbours fading above and below. Keys,
// the mouse wheel and a click on a neighbour turn it; it reads as a spin box to a screen reader.
class WheelColumn : public QSpinBox {
    Q_OBJECT

public:
    using Label = std::function<QString(int)>;
    WheelColumn(const QString &accessibleName, Label label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QString textFromValue(int value) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The wheel and the arrow keys move the column as drawn: up brings the value above (smaller)
    // into the middle.
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Label _label;
    int _wheelRest = 0;
};

// The three wheels in the country's order; the date stays between `minimum` and `maximum`.
class BirthWheel : public QWidget {
    Q_OBJECT

public:
    BirthWheel(const QDate &start, const QString &country, QDate minimum, QDate maximum, QWidget *parent = nullptr);
    QDate date() const;
    void setDate(const QDate &date);
    WheelColumn *year() const { return _year; }
    WheelColumn *month() const { return _month; }
    WheelColumn *day() const { return _day; }

private:
    void _clamp();

    QDate _minimum;
    QDate _maximum;
    WheelColumn *_year;
    WheelColumn *_month;
    WheelColumn *_day;
};

} // namespace quillo::ui
