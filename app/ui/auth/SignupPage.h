/*
 * Declares the sign-up page and the country record that goes with it. What the user has settled so
 * far is held in private fields, with read-only getters beside them and setters for avatar, birth
 * date, country and character codes. The actions that may have to wait are coroutines returning
 * QCoro::Task, so control goes back to the event loop while one is suspended. The step actions
 * with a leading underscore are public, so they can be called directly as well as from a button.
 */
#pragma once

#include "ui/kit/Navigator.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace quillo::service {
class AppAuth;
}

namespace quillo::ui {

class CharacterAvatar;
class EmailCodeBox;
class ErrorLine;
class FormField;
class ProgressLine;

// SignupPage holds only the code form, starting at "KR"; the name is the readable form.
struct Country {
    QString code; // "KR", "JP", "US"
    QString name; // "대한민국", "일본", "미국"
};
// Returned by const reference, so the list has to outlive any caller that keeps the reference.
const QList<Country> &signupCountries();

// The four-step sign-up: account, e-mail verification, profile and consent. All steps stay alive
// side by side, so every field keeps what was typed while the user moves between them.
class SignupPage : public Page {
    Q_OBJECT

public:
    // Step indexes start at 0, as `_step` does, so the last of the four is 3.
    static constexpr int stepCount = 4;

    explicit SignupPage(service::AppAuth *auth, QWidget *parent = nullptr);

    int step() const { return _step; }
    bool busy() const { return _busy; }
    QString country() const { return _country; }
    // The user ID as used: trimmed and in lower case.
    QString kelId() const;
    // Returns a reference into the page: it follows later changes of the field and must not be
    // kept beyond the page's life.
    const std::optional<QString> &checkedId() const { return _checkedId; }
    QString avatar() const { return _avatar; }
    QString bubble() const { return _bubble; }
    const QStringList &codes() const { return _codes; }
    const std::optional<QDate> &birth() const { return _birth; }
    // The error line of the step shown now.
    QString pageError() const;

    // Controls, for tests and screenshots.
    QComboBox *countryBox() const { return _countryBox; }
    FormField *idField() const { return _id; }
    QPushButton *checkIdButton() const { return _checkIdButton; }
    FormField *passwordField() const { return _password; }
    FormField *confirmField() const { return _confirm; }
    QPushButton *accountNextButton() const { return _accountNextButton; }
    EmailCodeBox *codeBox() const { return _codeBox; }
    QPushButton *emailNextButton() const { return _emailNext; }
    QList<QPushButton *> kindChips() const { return _kindChips; }
    QPushButton *photoChip() const { return _photoChip; }
    FormField *nicknameField() const { return _nickname; }
    QPushButton *profileNextButton() const { return _profileNextButton; }
    QPushButton *birthButton() const { return _birthButton; }
    FormField *referrerField() const { return _referrer; }
    QCheckBox *termsBox() const { return _terms; }
    QCheckBox *privacyBox() const { return _privacy; }
    QPushButton *saveButton() const { return _saveButton; }

    void setAvatar(const QString &code);
    void setBirth(std::optional<QDate> birth);
    void setCountry(const QString &code);
    // The catalogue's answer: the wizard keeps the codes and picks a random avatar among them.
    void setCodes(const QStringList &codes);
    // Replaces the function held in `_random`, so a caller can make the pick in setCodes()
    // repeatable.
    void setRandomSource(std::function<int(int bound)> random);

    void _goto(int step, std::optional<QString> error = std::nullopt);
    // A member coroutine uses `this` after it resumes, so the page must still exist then, or the
    // body must check that first.
    QCoro::Task<> _checkId();
    void _accountNext();
    void _pickKind(const QString &kindCode);
    QCoro::Task<> _chooseCharacter();
    QCoro::Task<> _choosePhoto();
    void _profileNext();
    QCoro::Task<> _pickBirth();
    QCoro::Task<> _save();

protected:
    // Called only for objects on which this page was installed as event filter; returning true
    // keeps the event from reaching the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_accountStep();
    QWidget *_emailStep();
    QWidget *_profileStep();
    QWidget *_consentStep();
    QCoro::Task<> _loadCharacters();
    void _back();
    void _refresh();
    void _setError(std::optional<QString> error);
    void _dropFocus();

    // A plain pointer is not cleared when its object is destroyed, so the service has to outlive
    // its use here.
    service::AppAuth *_auth;
    int _step = 0;
    QString _country = QStringLiteral("KR");
    // Kept apart from the text of the ID field, which can still be edited later.
    std::optional<QString> _checkedId;
    std::optional<QString> _verifiedEmail;
    std::optional<QString> _verifiedCode;
    std::optional<QDate> _birth;
    QStringList _codes;
    QString _avatar;
    QString _bubble = QStringLiteral("#2F6BD8");
    bool _busy = false;
    // Calling an empty std::function throws, so this needs a target before the first pick.
    std::function<int(int)> _random;

    // The widget pointers from here on have no initialiser and hold no usable value until they are
    // assigned, so nothing may read them earlier.
    ProgressLine *_progress;
    QStackedWidget *_steps;
    QList<ErrorLine *> _errors;

    QComboBox *_countryBox;
    FormField *_id;
    QPushButton *_checkIdButton;
    FormField *_password;
    FormField *_confirm;
    QPushButton *_accountNextButton;

    EmailCodeBox *_codeBox;
    QPushButton *_emailNext;

    CharacterAvatar *_avatarView;
    QList<QPushButton *> _kindChips;
    QPushButton *_photoChip;
    QPushButton *_otherCharacter;
    FormField *_nickname;
    // Has the signature of BubblePickerView::setAvatar. It is empty until assigned, so test it
    // before calling.
    std::function<void(const QString &)> _bubbleAvatar;
    QPushButton *_profileNextButton;

    QPushButton *_birthButton;
    QLabel *_birthNeeded;
    FormField *_referrer;
    QCheckBox *_terms;
    QCheckBox *_privacy;
    QPushButton *_saveButton;
};

} // namespace quillo::ui
