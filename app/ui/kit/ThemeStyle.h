#pragma once

#include <QProxyStyle>

namespace quillo::ui {

// Fusion with what the style sheet cannot draw without picture files: check boxes in the theme's
// colours (a rounded square, gold with a check mark when ticked), visible on the dark pages.
class ThemeStyle : public QProxyStyle {
public:
    ThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
};

} // namespace quillo::ui
