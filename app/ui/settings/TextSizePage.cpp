/*
 * Shows one radio button per entry of prefs::textScales() above a sample bubble. A click hands
 * that entry's scale to AppPrefs, and refresh() takes the checked button from the stored value. It
 * runs once when the page is built and again at every textScaleChanged, so a change made outside
 * this page shows here too.
 */
#include "TextSizePage.h"

#include "diagnostics/Async.h"
#include "prefs/AppPrefs.h"
#include "ui/kit/ActionRow.h"
#include "ui/kit/BubbleSample.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Views.h"
#include "ui/settings/SettingsParts.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace quillo::ui {

TextSizePage::TextSizePage(QWidget *parent)
    : Page(QStringLiteral("글자 크기"), parent)
{
    auto *form = new FormScroll(QMargins(20, 8, 20, 32));
    auto *column = form->column();
    column->setSpacing(0);
    for (const prefs::TextScale &entry : prefs::textScales()) {
        auto *choice = new QRadioButton(entry.label);
        choice->setObjectName(entry.label);
        choice->setAccessibleName(entry.label);
        choice->setMinimumHeight(48);
        setUnitFont(choice, 16);
        const double scale = entry.scale;
        connect(choice, &QRadioButton::clicked, this,
                [scale] { diagnostics::runDetached(prefs::AppPrefs::instance().setTextScale(scale)); });
        column->addWidget(choice);
        _choices.append(choice);
    }
    column->addWidget(new Divider(24));
    auto *sample = new BubbleSample(QStringLiteral("대화 글자는 이 크기로 보입니다"), theme::raised, theme::text, 14);
    sample->setObjectName(QStringLiteral("sample"));
    column->addWidget(sample, 0, Qt::AlignLeft);
    column->addSpacing(16);
    column->addWidget(settingsText(QStringLiteral("컴퓨터의 글자 크기 설정 위에 한 번 더 적용됩니다."), 13, true));
    column->addStretch(1);
    setBody(form);
    connect(&prefs::AppPrefs::instance(), &prefs::AppPrefs::textScaleChanged, this, &TextSizePage::refresh);
    refresh();
}

void TextSizePage::refresh()
{
    const double scale = prefs::AppPrefs::instance().textScale();
    // Button i stands for entry i, because the constructor appended the buttons in list order.
    // qFuzzyCompare lets a scale match in spite of rounding, and setChecked() does not emit
    // clicked, so a refresh does not store the scale again.
    for (int i = 0; i < _choices.size(); ++i)
        _choices[i]->setChecked(qFuzzyCompare(prefs::textScales()[i].scale, scale));
}

} // namespace quillo::ui
