/*
 * Builds a read-only page for one legal document out of a plain-text resource packed into the
 * application. legalSections cuts the text into titled sections, bodyText turns a section's body
 * into a selectable label, and the LegalPage constructor stacks the draft notice, the sections and
 * the effective date in one scrolling column.
 */
#include "LegalPage.h"

#include "FormParts.h"

#include "ui/kit/Views.h"

#include <QFile>
#include <QFrame>
#include <QVBoxLayout>

namespace quillo::ui {

namespace {

// Body text with a line height of 1.55.
QLabel *bodyText(const QString &text)
{
    // Each paragraph carries the height: Qt's rich text does not pass it down from an enclosing block.
    QString html;
    // Escaping each line before the tags go round it makes a < or & in the document show as
    // written instead of being read as markup.
    for (const QString &line : text.split(QLatin1Char('\n')))
        html += QStringLiteral("<p style=\"margin:0; line-height:155%;\">") + line.toHtmlEscaped() + QStringLiteral("</p>");
    auto *label = new QLabel(html);
    // The application's own text, made into rich text for its line height; everything else is plain.
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(text);
    setUnitFont(label, 14);
    return label;
}

} // namespace

QString legalTitle(LegalDoc doc)
{
    return doc == LegalDoc::terms ? QStringLiteral("이용약관") : QStringLiteral("개인정보 처리방침");
}

QList<LegalSection> legalSections(LegalDoc doc)
{
    QFile file(doc == LegalDoc::terms ? QStringLiteral(":/legal/terms.txt") : QStringLiteral(":/legal/privacy.txt"));
    QList<LegalSection> sections;
    // An unreadable resource yields an empty list, and the page then shows just the notice and the
    // date.
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // A line "## Scope" opens a section titled "Scope": mid(3) drops the marker and its space.
        // Text ahead of the first such line belongs to no section and is left out.
        if (line.startsWith(QLatin1String("## "))) {
            sections.append({line.mid(3).trimmed(), {}});
        } else if (!sections.isEmpty() && !line.trimmed().isEmpty()) {
            QString &body = sections.last().body;
            // Lines are joined by a single break with none in front: "a", a blank line and "b"
            // give a body of two lines, which bodyText shows as two paragraphs.
            body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + line.trimmed();
        }
    }
    return sections;
}

LegalPage::LegalPage(LegalDoc doc, QWidget *parent)
    : Page(legalTitle(doc), parent)
    , _doc(doc)
{
    auto *form = new FormScroll;
    QVBoxLayout *column = form->column();
    column->setSpacing(6);

    auto *notice = new QFrame;
    notice->setObjectName(QStringLiteral("legalNotice"));
    notice->setStyleSheet(QStringLiteral("#legalNotice { background: %1; border-radius: 12px; }").arg(theme::raised.name()));
    auto *noticeColumn = new QVBoxLayout(notice);
    noticeColumn->setContentsMargins(14, 12, 14, 12);
    QLabel *draft = formText(QStringLiteral("초안 · 시험 서비스용 — 정식 출시 전에 법률 검토를 거쳐 바뀔 수 있습니다"), 13);
    QPalette palette = draft->palette();
    palette.setColor(QPalette::WindowText, theme::gold);
    draft->setPalette(palette);
    noticeColumn->addWidget(draft);
    column->addWidget(notice);

    for (const LegalSection &section : legalSections(doc)) {
        column->addSpacing(12);
        QLabel *title = formText(section.title, 15);
        setUnitFont(title, 15, QFont::Bold);
        column->addWidget(title);
        column->addWidget(bodyText(section.body));
    }
    column->addSpacing(16);
    column->addWidget(formText(QStringLiteral("시행일: 2026년 11월 1일 (초안 v0.1)"), 12, true));
    setBody(form);
}

} // namespace quillo::ui
