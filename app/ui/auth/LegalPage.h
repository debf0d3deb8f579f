#pragma once

#include "ui/kit/Navigator.h"

#include <QList>
#include <QString>

namespace quillo::ui {

enum class LegalDoc { terms, privacy };

struct LegalSection {
    QString title;
    QString body;
};

// "이용약관" or "개인정보 처리방침".
QString legalTitle(LegalDoc doc);
// The document's sections, in order, as packaged with the application.
QList<LegalSection> legalSections(LegalDoc doc);

// One legal document: the draft notice, every section, and the effective date.
class LegalPage : public Page {
    Q_OBJECT

public:
    explicit LegalPage(LegalDoc doc, QWidget *parent = nullptr);
    LegalDoc doc() const { return _doc; }

private:
    LegalDoc _doc;
};

} // namespace quillo::ui
