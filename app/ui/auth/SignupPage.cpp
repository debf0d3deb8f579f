/*
 * Runs sign-up as a wizard of four steps: account, e-mail, profile and consent. The constructor
 * builds the steps in a stack, and _step selects the visible one along with its title, progress
 * and error line. Entries are kept in members that outlive a change of step; _refresh copies them
 * to the widgets, and _goto is the way to move. The final _save gathers the entries into one
 * sign-up call, and a refusal leads back to the step that holds the field in question. Server
 * calls and pickers are coroutines that check after the wait whether the page still exists.
 */
#include "SignupPage.h"

#include "BirthPicker.h"
#include "EmailCodeBox.h"
#include "FormParts.h"
#include "LegalPage.h"
#include "SignupPickers.h"

#include "diagnostics/Async.h"
#include "service/AppAuth.h"
#include "service/CharacterCatalog.h"
#include "service/Characters.h"
#include "service/ServerError.h"
#include "ui/kit/CharacterAvatar.h"
#include "ui/kit/TapGuard.h"
#include "ui/kit/TitleBar.h"
#include "ui/kit/Views.h"
#include "ui/start/EnterHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillo::ui {

// The thin bar under the title: filled to (step + 1) / 4.
class ProgressLine : public QWidget {
public:
    ProgressLine()
    {
        setFixedHeight(3);
        setAccessibleName(QStringLiteral("진행"));
    }
    // Expects a share from 0 to 1. On the second of four steps _refresh passes 0.5, so a bar 360
    // wide is gold for its first 180.
    void setFraction(double fraction)
    {
        _fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), theme::raised);
        painter.fillRect(QRectF(0, 0, width() * _fraction, height()), theme::gold);
    }

private:
    double _fraction = 0;
};

namespace {

// Indexed by _step, so the names have to stand in the order in which the constructor adds the
// steps to the stack.
const QStringList kStepNames = {QStringLiteral("계정"), QStringLiteral("이메일 인증"), QStringLiteral("프로필"),
                                QStringLiteral("사용자 동의")};

// Which step holds the field a sign-up refusal is about.
int stepOfCode(const QString &code)
{
    // The codes group by the step whose fields they concern: ID and password on 0, address and
    // code on 1, nickname, avatar and bubble on 2.
    if (code == QLatin1String("ID_TAKEN") || code == QLatin1String("BAD_ID") || code == QLatin1String("BAD_PASSWORD"))
        return 0;
    // The prefix takes in the whole family of codes that begin with CODE_, while BAD_CODE has to
    // be named because it doesn't start that way.
    if (code.startsWith(QLatin1String("CODE_")) || code == QLatin1String("BAD_CODE") || code == QLatin1String("EMAIL_TAKEN"))
        return 1;
    if (code == QLatin1String("BAD_NICKNAME") || code == QLatin1String("BAD_AVATAR") || code == QLatin1String("BAD_BUBBLE"))
        return 2;
    // Codes not listed above stay on the consent step, where the sign-up was sent.
    return 3;
}

// Finds the server's code by throwing the stored exception again and catching it by type; other
// kinds of exception give an empty string. The pointer must hold an exception, which _save makes
// sure of before calling.
QString serverCode(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const service::ServerError &error) {
        return error.code();
    } catch (...) {
    }
    return {};
}

// A choice chip: checkable, gold when selected.
QPushButton *chip(const QString &text)
{
    auto *button = formButton(text, ButtonKind::outlined);
    // A checkable button flips its own state on a click, before the page has decided anything. The
    // slots therefore end in a _refresh, which sets the check mark from the actual avatar.
    button->setCheckable(true);
    setUnitFont(button, 14);
    // The :disabled rule stands last so that its border colour wins over :checked when a chip is
    // both.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 12px; border: 1px solid %1; }"
                                         "QPushButton:checked { background: rgba(230, 185, 74, 0.25); border-color: %2; }"
                                         "QPushButton:disabled { border-color: %3; }")
                              .arg(theme::raised.lighter(150).name(), theme::gold.name(), theme::raised.name()));
    return button;
}

// A consent box drawn in the theme: a rounded square, gold with a check mark when ticked.
class ConsentBox : public QCheckBox {
public:
    ConsentBox() { setFixedSize(22, 22); setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 22 pixel widget leaves a square of 19 after the inset. Half of the 2 pixel pen lies
        // outside that square, so the outline ends half a pixel inside the widget and isn't cut
        // off.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(isChecked() ? theme::gold : hasFocus() ? theme::gold : theme::muted, 2));
        painter.setBrush(isChecked() ? theme::gold : Qt::transparent);
        painter.drawRoundedRect(box, 4, 4);
        if (isChecked())
            paintIcon(painter, Icon::check, box.adjusted(2, 2, -2, -2), theme::onGold);
    }
    // The whole painted square takes the click; the base class would go by the area of the style's
    // own check box, which isn't what is drawn here.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// A check box whose wrapping text sits beside it, clicking the text ticks the box too.
class ConsentRow : public QWidget {
public:
    // Builds the row and hands its box and view button back through the two pointers, so the
    // caller can connect them; both must point to valid variables.
    ConsentRow(const QString &text, const QString &detail, QCheckBox **box, QPushButton **view)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        _box = new ConsentBox;
        _box->setAccessibleName(text);
        *view = formButton(QStringLiteral("보기"), ButtonKind::text);
        (*view)->setAccessibleName(text.section(QLatin1Char(' '), -1) + QStringLiteral(" 보기"));
        // The box, the first line of its text and the view button share one centre line.
        const int lift = qMax(0, ((*view)->sizeHint().height() - _box->height()) / 2);
        auto *boxColumn = new QVBoxLayout;
        boxColumn->setContentsMargins(0, lift, 0, 0);
        boxColumn->addWidget(_box, 0, Qt::AlignTop);
        row->addLayout(boxColumn);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *label = formText(text, 14);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->installEventFilter(this);
        const int line = label->fontMetrics().lineSpacing();
        // With a view button 36 high and the box at 22, lift is 7; a text line of 18 then gets a
        // top margin of 7 + 2 = 9. Button, box and line all have their centre at 18. The qMax
        // calls keep the margins from going negative when the box or the line is the taller one.
        texts->setContentsMargins(0, lift + qMax(0, (_box->height() - line) / 2), 0, 0);
        texts->addWidget(label);
        if (!detail.isEmpty()) {
            QLabel *more = formText(detail, 12, true);
            more->installEventFilter(this);
            texts->addWidget(more);
            _box->setAccessibleDescription(detail);
        }
        row->addLayout(texts, 1);
        row->addWidget(*view, 0, Qt::AlignTop);
        *box = _box;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the text labels by the constructor. Toggling the box emits its toggled
        // signal just as a direct click does, so the page updates the same way; a disabled box
        // leaves the event to the label.
        if (event->type() == QEvent::MouseButtonRelease && _box->isEnabled()) {
            _box->toggle();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QCheckBox *_box;
};

} // namespace

const QList<Country> &signupCountries()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // code is what the page stores and sends, the name is just for display.
    static const QList<Country> countries = {{QStringLiteral("KR"), QStringLiteral("대한민국")},
                                             {QStringLiteral("JP"), QStringLiteral("일본")},
                                             {QStringLiteral("US"), QStringLiteral("미국")}};
    return countries;
}

// The base class gets an empty title because _refresh writes one for each step. _random returns a
// number from 0 up to but not including its bound, which makes it usable as a list index;
// setRandomSource can replace it.
SignupPage::SignupPage(service::AppAuth *auth, QWidget *parent)
    : Page(QString(), parent)
    , _auth(auth)
    , _random([](int bound) { return int(QRandomGenerator::global()->bounded(bound)); })
{
    // "Back" walks the steps; only the first step closes the wizard.
    disconnect(titleBar(), &TitleBar::backRequested, this, nullptr);
    connect(titleBar(), &TitleBar::backRequested, this, &SignupPage::_back);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _progress = new ProgressLine;
    column->addWidget(_progress);
    _steps = new QStackedWidget;
    // The order of these four calls counts twice: it gives each step its index in the stack, and
    // each builder appends its own error line to _errors, which is read with that same index.
    _steps->addWidget(_accountStep());
    _steps->addWidget(_emailStep());
    _steps->addWidget(_profileStep());
    _steps->addWidget(_consentStep());
    column->addWidget(_steps, 1);
    setBody(body);
    // Needs all four steps built, since it updates the widgets of hidden steps too.
    _refresh();
    diagnostics::runDetached(_loadCharacters());
}

// The one form of the ID that is checked, compared and sent: " Kim_1 " becomes "kim_1". Using it
// throughout makes a change of case or an outer blank leave a finished check valid.
QString SignupPage::kelId() const
{
    return fieldValue(_id->edit()).toLower();
}

QString SignupPage::pageError() const
{
    // A hidden line may still hold text, so visibility decides whether there is an error to
    // report.
    return _errors.at(_step)->isHidden() ? QString() : _errors.at(_step)->text();
}

// Sets the line of the current step and clears the others, so an old message can't turn up again
// on a return to its step. Passing nullopt clears them all.
void SignupPage::_setError(std::optional<QString> error)
{
    for (int i = 0; i < _errors.size(); ++i)
        _errors.at(i)->setText(i == _step ? error : std::nullopt);
}

void SignupPage::_dropFocus()
{
    // Takes the focus just from a widget inside this page; focus elsewhere in the application is
    // left alone.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

QWidget *SignupPage::_accountStep()
{
    auto *form = new FormScroll;
    QVBoxLayout *column = form->column();
    column->addWidget(new AngelLogo(140), 0, Qt::AlignHCenter);

    _countryBox = new QComboBox;
    _countryBox->setAccessibleName(QStringLiteral("국가"));
    setUnitFont(_countryBox, 15);
    for (const Country &country : signupCountries())
        _countryBox->addItem(country.name + QStringLiteral(" (") + country.code + QStringLiteral(")"), country.code);
    // Connected after the items are in, because adding the first one changes the current index,
    // and _refresh would then reach for widgets that don't exist yet.
    connect(_countryBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        _country = index >= 0 ? _countryBox->itemData(index).toString() : QStringLiteral("KR");
        _refresh();
    });
    // Labelled like the fields below it.
    QLabel *countryLabel = formText(QStringLiteral("국가"), 13, true);
    setUnitFont(countryLabel, 13, QFont::DemiBold);
    countryLabel->setBuddy(_countryBox);
    column->addWidget(countryLabel);
    column->addWidget(_countryBox);

    _id = new FormField(QStringLiteral("사용자ID"), {}, FormField::Kind::email);
    _id->edit()->setObjectName(QStringLiteral("signupId"));
    _id->edit()->setMaxLength(64);
    _checkIdButton = formButton(QStringLiteral("중복 확인"), ButtonKind::outlined);
    _checkIdButton->setObjectName(QStringLiteral("signupCheckId"));
    _id->setSideButton(_checkIdButton);
    column->addWidget(_id);
    // Each edit compares the text with the checked ID again, so the mark disappears at the first
    // differing character and returns if the checked ID is typed back.
    connect(_id->edit(), &QLineEdit::textChanged, this, [this] { _refresh(); });
    connect(_checkIdButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_checkId()); });

    _password = new FormField(QStringLiteral("비밀번호"), QStringLiteral("영문과 숫자를 섞어 8자 이상"),
                              FormField::Kind::secret);
    _password->edit()->setObjectName(QStringLiteral("signupPassword"));
    column->addWidget(_password);
    _confirm = new FormField(QStringLiteral("비밀번호 확인"), {}, FormField::Kind::secret);
    _confirm->edit()->setObjectName(QStringLiteral("signupConfirm"));
    connect(_confirm, &FormField::submitted, this, &SignupPage::_accountNext);
    column->addWidget(_confirm);

    column->addSpacing(8);
    _accountNextButton = formButton(QStringLiteral("다음: 이메일 인증"), ButtonKind::filled);
    _accountNextButton->setObjectName(QStringLiteral("signupAccountNext"));
    connect(_accountNextButton, &QPushButton::clicked, this, &SignupPage::_accountNext);
    column->addWidget(_accountNextButton);
    _errors.append(new ErrorLine);
    column->addWidget(_errors.last());
    return form;
}

QWidget *SignupPage::_emailStep()
{
    auto *form = new FormScroll;
    QVBoxLayout *column = form->column();
    column->addWidget(formText(QStringLiteral("로그인과 비밀번호 찾기에 쓸 이메일을 인증해 주세요")));
    // The address and the code are kept until _save, which sends the code along as proof; until
    // then they just open the way to the next step.
    _codeBox = new EmailCodeBox(_auth, QStringLiteral("signup"), [this](const QString &email, const QString &code) {
        _verifiedEmail = email;
        _verifiedCode = code;
        _refresh();
    });
    column->addWidget(_codeBox);
    column->addSpacing(8);
    _emailNext = formButton(QStringLiteral("다음: 프로필"), ButtonKind::filled);
    _emailNext->setObjectName(QStringLiteral("signupEmailNext"));
    connect(_emailNext, &QPushButton::clicked, this, [this] {
        if (_verifiedEmail)
            _goto(2);
    });
    column->addWidget(_emailNext);
    _errors.append(new ErrorLine);
    column->addWidget(_errors.last());
    return form;
}

QWidget *SignupPage::_profileStep()
{
    auto *form = new FormScroll;
    QVBoxLayout *column = form->column();
    const SignupPickers &pickers = signupPickers();

    auto *top = new QWidget;
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    _avatarView = new CharacterAvatar(_avatar, 96);
    _avatarView->setAccessibleName(QStringLiteral("내 캐릭터"));
    _avatarView->setCursor(Qt::PointingHandCursor);
    // Lets a click on the picture open the character picker, by way of the page's eventFilter.
    _avatarView->installEventFilter(this);
    row->addWidget(_avatarView, 0, Qt::AlignTop);

    auto *chooser = new QVBoxLayout;
    chooser->setSpacing(6);
    auto *chips = new QGridLayout;
    chips->setHorizontalSpacing(6);
    chips->setVerticalSpacing(6);
    int index = 0;
    for (const service::CharacterKind &kind : service::characterKinds()) {
        QPushButton *button = chip(kind.label);
        connect(button, &QPushButton::clicked, this, [this, code = kind.code] { _pickKind(code); });
        _kindChips.append(button);
        // Fills rows of three: the fifth kind has index 4 and lands in row 1, column 1. After the
        // loop index equals the number of kinds, which puts the photo chip right behind the last
        // of them.
        chips->addWidget(button, index / 3, index % 3);
        ++index;
    }
    _photoChip = chip(QStringLiteral("사진파일"));
    _photoChip->setIcon(iconOf(Icon::photo, theme::gold, 18));
    // Without a photo picker the chip is hidden rather than left out, so _refresh can set its
    // state without a null check.
    _photoChip->setVisible(bool(pickers.pickAvatarPhoto));
    connect(_photoChip, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_choosePhoto()); });
    chips->addWidget(_photoChip, index / 3, index % 3);
    chooser->addLayout(chips);
    _otherCharacter = formButton(QStringLiteral("다른 캐릭터 고르기"), ButtonKind::text);
    _otherCharacter->setIcon(iconOf(Icon::grid, theme::gold, 18));
    _otherCharacter->setVisible(bool(pickers.pickCharacter));
    connect(_otherCharacter, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_chooseCharacter()); });
    chooser->addWidget(_otherCharacter, 0, Qt::AlignLeft);
    row->addLayout(chooser, 1);
    column->addWidget(top);

    _nickname = new FormField(QStringLiteral("닉네임"), QStringLiteral("2~12자, 대화 상대에게 보이는 이름"));
    _nickname->edit()->setObjectName(QStringLiteral("signupNickname"));
    _nickname->edit()->setMaxLength(40);
    connect(_nickname, &FormField::submitted, this, &SignupPage::_profileNext);
    column->addWidget(_nickname);

    // The section exists only if a bubble picker is supplied. Its callback just stores the code,
    // as no other widget here depends on it, while the returned setAvatar lets _refresh pass a new
    // avatar on to the picker.
    if (pickers.bubblePicker) {
        column->addWidget(new SectionTitle(QStringLiteral("대화창 색")));
        column->addWidget(formText(QStringLiteral("내 화면과 상대 화면 모두 이 색으로 보입니다"), 12, true));
        const BubblePickerView picker = pickers.bubblePicker(_bubble, _avatar, [this](const QString &code) {
            _bubble = code;
        });
        _bubbleAvatar = picker.setAvatar;
        if (picker.widget)
            column->addWidget(picker.widget);
    }

    column->addSpacing(8);
    _profileNextButton = formButton(QStringLiteral("다음: 사용자 동의"), ButtonKind::filled);
    _profileNextButton->setObjectName(QStringLiteral("signupProfileNext"));
    connect(_profileNextButton, &QPushButton::clicked, this, &SignupPage::_profileNext);
    column->addWidget(_profileNextButton);
    _errors.append(new ErrorLine);
    column->addWidget(_errors.last());
    return form;
}

QWidget *SignupPage::_consentStep()
{
    auto *form = new FormScroll;
    QVBoxLayout *column = form->column();
    QLabel *birthLabel = formText(QStringLiteral("[필수] 생년월일"), 13, true);
    setUnitFont(birthLabel, 13, QFont::DemiBold);
    column->addWidget(birthLabel);
    _birthButton = formButton({}, ButtonKind::outlined);
    _birthButton->setObjectName(QStringLiteral("signupBirth"));
    birthLabel->setBuddy(_birthButton);
    _birthButton->setIcon(iconOf(Icon::cake, theme::gold, 20));
    connect(_birthButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_pickBirth()); });
    column->addWidget(_birthButton);
    column->addWidget(formText(
        QStringLiteral("비밀번호 찾기 때 본인 확인에 쓰이며 암호화해 저장합니다. 만 14세 이상만 가입할 수 있습니다"), 12, true));

    _referrer = new FormField(QStringLiteral("추천인 사용자ID (선택)"), {}, FormField::Kind::email);
    _referrer->edit()->setObjectName(QStringLiteral("signupReferrer"));
    _referrer->edit()->setMaxLength(64);
    column->addWidget(_referrer);

    column->addWidget(new SectionTitle(QStringLiteral("동의")));
    QPushButton *viewTerms = nullptr;
    QPushButton *viewPrivacy = nullptr;
    column->addWidget(new ConsentRow(QStringLiteral("[필수] 만 14세 이상이며 이용약관에 동의합니다"), {}, &_terms, &viewTerms));
    column->addWidget(new ConsentRow(QStringLiteral("[필수] 개인정보 수집·이용에 동의합니다"),
                                     QStringLiteral("수집 항목: 이메일, 생년월일(계정 복구 확인용, 암호화 저장), 국가"),
                                     &_privacy, &viewPrivacy));
    // ConsentRow names its view button after the last word of the text, and both texts end in the
    // same word. These names let a screen reader tell the two buttons apart.
    viewTerms->setAccessibleName(QStringLiteral("이용약관 보기"));
    viewPrivacy->setAccessibleName(QStringLiteral("개인정보 처리방침 보기"));
    _terms->setObjectName(QStringLiteral("signupTerms"));
    _privacy->setObjectName(QStringLiteral("signupPrivacy"));
    connect(viewTerms, &QPushButton::clicked, this, [viewTerms] {
        diagnostics::runDetached(openPage(viewTerms, new LegalPage(LegalDoc::terms)));
    });
    connect(viewPrivacy, &QPushButton::clicked, this, [viewPrivacy] {
        diagnostics::runDetached(openPage(viewPrivacy, new LegalPage(LegalDoc::privacy)));
    });
    // Saving depends on both ticks, so a change to either one has to update the button.
    connect(_terms, &QCheckBox::toggled, this, [this] { _refresh(); });
    connect(_privacy, &QCheckBox::toggled, this, [this] { _refresh(); });

    column->addSpacing(12);
    _saveButton = formButton(QStringLiteral("가입하기"), ButtonKind::filled);
    _saveButton->setObjectName(QStringLiteral("signupSave"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { diagnostics::runDetached(_save()); });
    column->addWidget(_saveButton);
    _birthNeeded = formText(QStringLiteral("생년월일을 선택해야 가입할 수 있습니다"), 12, true);
    column->addWidget(_birthNeeded);
    _errors.append(new ErrorLine);
    column->addWidget(_errors.last());
    return form;
}

bool SignupPage::eventFilter(QObject *watched, QEvent *event)
{
    // If no character picker is supplied the click isn't consumed and goes on to the base class.
    if (watched == _avatarView && event->type() == QEvent::MouseButtonRelease && signupPickers().pickCharacter) {
        diagnostics::runDetached(_chooseCharacter());
        return true;
    }
    return Page::eventFilter(watched, event);
}

// Brings the widgets of all steps in line with the members. It can be called at any time after
// construction and as often as needed, so code that changes a member calls it instead of touching
// widgets itself. The visible step is switched here too.
void SignupPage::_refresh()
{
    setTitle(QStringLiteral("회원가입 (%1/%2) %3").arg(_step + 1).arg(stepCount).arg(kStepNames.at(_step)));
    _progress->setFraction(double(_step + 1) / stepCount);
    if (_steps->currentIndex() != _step)
        _steps->setCurrentIndex(_step);

    // Account.
    const QString id = kelId();
    // A check counts only for the exact ID it was made for, so no edit has to reset _checkedId.
    const bool checked = _checkedId && *_checkedId == id;
    if (checked)
        _id->setHint(QStringLiteral("사용할 수 있는 ID입니다"), theme::gold);
    else
        _id->setHint(QStringLiteral("영문 소문자·숫자·_ 4~20자, 로그인과 친구 찾기에 쓰임"));
    // Without a valid check the hint may take up two lines plus 2 pixels, which is 34 at a line
    // spacing of 16; QWIDGETSIZE_MAX lifts that limit.
    _id->hintLabel()->setMaximumHeight(checked ? QWIDGETSIZE_MAX : 2 * _id->hintLabel()->fontMetrics().lineSpacing() + 2);
    _id->setTrailingIcon(checked ? std::optional<Icon>(Icon::checkCircle) : std::nullopt,
                        QStringLiteral("사용할 수 있는 ID입니다"));
    _checkIdButton->setEnabled(!_busy && !checked && !id.isEmpty());
    // Only the ID check is busy on the account step.
    setButtonText(_checkIdButton, _busy && _steps->currentIndex() == 0 ? QStringLiteral("확인 중…") : QStringLiteral("중복 확인"));
    _accountNextButton->setEnabled(!_busy);
    const int countryIndex = _countryBox->findData(_country);
    // Changing the index runs the combo box's slot, which calls _refresh once more; the index
    // matches by then, so the recursion stops after one round. A country code that isn't in the
    // list leaves the box as it is.
    if (countryIndex >= 0 && _countryBox->currentIndex() != countryIndex)
        _countryBox->setCurrentIndex(countryIndex);

    // E-mail.
    _emailNext->setEnabled(_verifiedEmail.has_value());

    // Profile.
    _avatarView->setCode(_avatar);
    const std::optional<service::CharacterKind> current = service::kindOf(_avatar);
    const QList<service::CharacterKind> &kinds = service::characterKinds();
    for (int i = 0; i < kinds.size(); ++i) {
        // A kind can be chosen only while the loaded codes contain at least one character of it;
        // otherwise _pickKind would have nothing to choose from. Index i fits both lists because
        // the chips were created from characterKinds in the same order.
        const bool any = std::any_of(_codes.begin(), _codes.end(), [&](const QString &code) {
            const auto kind = service::kindOf(code);
            return kind && kind->code == kinds.at(i).code;
        });
        _kindChips.at(i)->setEnabled(any);
        // Also takes back the check mark that a clicked chip has just given itself, if the avatar
        // is of another kind.
        _kindChips.at(i)->setChecked(current && current->code == kinds.at(i).code);
    }
    _photoChip->setChecked(service::isPhotoAvatar(_avatar));
    if (_bubbleAvatar)
        _bubbleAvatar(_avatar);

    // Consent.
    setButtonText(_birthButton, _birth ? QStringLiteral("생년월일 ") + birthText(*_birth, _country)
                                       : QStringLiteral("생년월일 (비밀번호 찾기 때 사용)"));
    _birthNeeded->setVisible(!_birth);
    // The verified address isn't part of this condition; _save tests it itself.
    _saveButton->setEnabled(_birth && _terms->isChecked() && _privacy->isChecked() && !_busy);
    setButtonText(_saveButton, _busy ? QStringLiteral("가입 중…") : QStringLiteral("가입하기"));
}

void SignupPage::setAvatar(const QString &code)
{
    _avatar = code;
    _refresh();
}

void SignupPage::setBirth(std::optional<QDate> birth)
{
    _birth = birth;
    _refresh();
}

void SignupPage::setCountry(const QString &code)
{
    _country = code;
    _refresh();
}

// Takes over the loaded characters and selects one of them at random as the avatar. An empty list
// changes nothing, which also keeps at() from being called on it.
void SignupPage::setCodes(const QStringList &codes)
{
    if (codes.isEmpty())
        return;
    _codes = codes;
    _avatar = codes.at(_random(int(codes.size())));
    _refresh();
}

// The function has to return a value from 0 to bound - 1, since the result is used directly as a
// list index.
void SignupPage::setRandomSource(std::function<int(int)> random)
{
    _random = std::move(random);
}

QCoro::Task<> SignupPage::_loadCharacters()
{
    // The wizard can be closed before the list arrives. The fetch function therefore captures auth
    // and not the page, and the codes are handed over only if the page is still there.
    QPointer<SignupPage> self(this);
    service::AppAuth *auth = _auth;
    // Named, not a temporary of the co_await expression: its lifetime must span the whole wait.
    const service::CharacterFetch fetch = [auth](std::optional<QString> kind) { return auth->auth().characterList(kind); };
    const service::CharacterLoad loaded = co_await service::CharacterCatalog::instance().load(fetch);
    if (self)
        self->setCodes(loaded.codes);
}

// Moves to a step, with the number held within the valid range: 7 ends up on the last step. _step
// has to be set first, because both _refresh and _setError go by it. Without an error the call
// wipes the messages of all steps.
void SignupPage::_goto(int step, std::optional<QString> error)
{
    _step = qBound(0, step, stepCount - 1);
    _refresh();
    _setError(error);
}

void SignupPage::_back()
{
    if (_step == 0) {
        finish();
        return;
    }
    _goto(_step - 1);
}

QCoro::Task<> SignupPage::_checkId()
{
    // The ID is copied before the wait because the field can be edited meanwhile. What gets
    // recorded is the ID that was really checked, so if the text has changed by then, _refresh
    // shows no mark for it.
    const QString id = kelId();
    if (_busy || id.isEmpty())
        co_return;
    _dropFocus();
    _busy = true;
    _setError(std::nullopt);
    _refresh();
    QPointer<SignupPage> self(this);
    std::exception_ptr failure;
    try {
        co_await _auth->auth().checkId(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The call reports a refusal by throwing, so returning normally means the ID can be used.
    // After a failure _checkedId keeps its former value, which still holds for that earlier ID.
    if (failure)
        _errors.at(_step)->setError(failure);
    else
        _checkedId = id;
    _busy = false;
    _refresh();
}

// Leaves the account step once the checks pass, and shows just the first problem found. Enter in
// the confirmation field calls it too, past the disabled button, hence the test of _busy.
void SignupPage::_accountNext()
{
    if (_busy)
        return;
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    const QString password = _password->text();
    // Catches both an ID that was never checked and one that was edited after its check.
    if (!_checkedId || *_checkedId != kelId()) {
        _setError(QStringLiteral("사용자ID 중복 확인을 눌러 주세요"));
        return;
    }
    // Needs 8 to 64 characters with at least one ASCII letter and one digit: "abcd1234" passes,
    // "abcdefgh" fails for want of a digit. Other characters are allowed but count as neither.
    if (password.size() < 8 || password.size() > 64 || !password.contains(letter) || !password.contains(digit)) {
        _setError(service::tableMessage(QStringLiteral("BAD_PASSWORD")));
        return;
    }
    if (_confirm->text() != password) {
        _setError(QStringLiteral("비밀번호 확인이 맞지 않습니다"));
        return;
    }
    _dropFocus();
    _goto(1);
}

void SignupPage::_pickKind(const QString &kindCode)
{
    QStringList ofKind;
    for (const QString &code : std::as_const(_codes)) {
        const auto kind = service::kindOf(code);
        if (kind && kind->code == kindCode)
            ofKind.append(code);
    }
    // The clicked chip has already checked itself, so _refresh is needed even though the avatar
    // stays the same.
    if (ofKind.isEmpty()) {
        _refresh();
        return;
    }
    // Leaving out the current avatar makes another click on the same chip show a different
    // character. With a, b and c of a kind and b selected, the choice is between a and c; if b is
    // the only one, it is selected again.
    QStringList others = ofKind;
    others.removeAll(_avatar);
    const QStringList &choices = others.isEmpty() ? ofKind : others;
    setAvatar(choices.at(_random(int(choices.size()))));
}

QCoro::Task<> SignupPage::_chooseCharacter()
{
    const SignupPickers &pickers = signupPickers();
    if (!pickers.pickCharacter || !_canTap(this))
        co_return;
    QPointer<SignupPage> self(this);
    service::AppAuth *auth = _auth;
    // The two functions are named locals, so they live until the coroutine ends and are still
    // there when the picker calls them during the wait. They capture auth alone and don't depend
    // on the page.
    const service::CharacterFetch loader = [auth](std::optional<QString> kind) { return auth->auth().characterList(kind); };
    const AvatarUpload upload = [auth](QByteArray jpeg) { return auth->auth().uploadAvatar(jpeg); };
    const std::optional<QString> code = co_await pickers.pickCharacter(this, _avatar, loader, upload);
    // No result or an empty code leaves the avatar unchanged.
    if (self && code && !code->isEmpty())
        self->setAvatar(*code);
}

QCoro::Task<> SignupPage::_choosePhoto()
{
    const SignupPickers &pickers = signupPickers();
    _refresh(); // a click on a chip must not leave it checked by itself
    if (!pickers.pickAvatarPhoto || !_canTap(this))
        co_return;
    QPointer<SignupPage> self(this);
    service::AppAuth *auth = _auth;
    const AvatarUpload upload = [auth](QByteArray jpeg) { return auth->auth().uploadAvatar(jpeg); };
    const std::optional<QString> code = co_await pickers.pickAvatarPhoto(this, upload);
    if (self && code && !code->isEmpty())
        self->setAvatar(*code);
}

void SignupPage::_profileNext()
{
    // Counts UTF-16 units after outer blanks are removed, so " ab " has a length of 2 and passes,
    // while an emoji outside the basic plane already counts as 2.
    const qsizetype length = fieldValue(_nickname->edit()).size();
    if (_avatar.isEmpty()) {
        _setError(QStringLiteral("캐릭터를 골라 주세요"));
        return;
    }
    if (length < 2 || length > 12) {
        _setError(service::tableMessage(QStringLiteral("BAD_NICKNAME")));
        return;
    }
    _dropFocus();
    _goto(3);
}

QCoro::Task<> SignupPage::_pickBirth()
{
    QPointer<SignupPage> self(this);
    const std::optional<QDate> picked = co_await pickBirth(this, _birth, _country);
    // If no date is picked, the earlier one stays.
    if (self && picked)
        self->setBirth(picked);
}

QCoro::Task<> SignupPage::_save()
{
    // Repeats the conditions of the button and adds the verified pair. The optionals are
    // dereferenced further down, so they have to hold a value from here on.
    if (_busy || !_birth || !_terms->isChecked() || !_privacy->isChecked() || !_verifiedEmail || !_verifiedCode)
        co_return;
    _busy = true;
    _setError(std::nullopt);
    _refresh();
    // Collects the profile before the wait, so the call works with the entries as they were when
    // the sign-up was started.
    const service::SignupProfile profile{fieldValue(_nickname->edit()), *_birth, _country, _avatar, _bubble};
    QPointer<SignupPage> self(this);
    service::AppAuth *auth = _auth;
    std::exception_ptr failure;
    try {
        const service::Session session = co_await auth->auth().signup(
            *_verifiedCode, *_verifiedEmail, _password->text(), profile, fieldValue(_referrer->edit()), kelId());
        // Entering the home screen lies inside the try block, so an error there is reported in the
        // same way as a refused sign-up.
        if (self)
            co_await enterHome(self, auth, session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _busy = false;
    if (failure) {
        const QString code = serverCode(failure);
        // The ID was free when checked but is taken now. Dropping the check removes the mark and
        // enables the check button again on the account step.
        if (code == QLatin1String("ID_TAKEN"))
            _checkedId.reset();
        // An error without a server code, such as a broken connection, stays on the consent step.
        // EMAIL_TAKEN gives 1, so the user returns to the e-mail step with an emptied code box and
        // the message below it.
        const int step = code.isEmpty() ? 3 : stepOfCode(code);
        if (step == 1) {
            // The verified code is spent or the address taken: the box asks for a new code.
            _verifiedEmail.reset();
            _verifiedCode.reset();
            _codeBox->reset();
        }
        // _goto clears the error lines, so the message has to be set after it; _step then already
        // points to the step that shows it.
        _goto(step);
        _errors.at(_step)->setError(failure);
    }
    // Also covers the case in which the call succeeded and the page still exists: it turns the
    // button back from its busy text.
    _refresh();
}

} // namespace quillo::ui
