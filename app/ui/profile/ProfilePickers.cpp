/*
 * Fills a SignupPickers with functions that forward to the profile screens' own character sheet,
 * photo flow and colour picker, and registers it through `setSignupPickers`.
 */
#include "ProfilePickers.h"

#include "ui/auth/SignupPickers.h"
#include "ui/profile/AvatarPhoto.h"
#include "ui/profile/BubbleColorPicker.h"
#include "ui/profile/CharacterSheet.h"

#include <QPointer>

#include <memory>

namespace quillo::ui {

void installSignupPickers()
{
    SignupPickers pickers;
    pickers.pickCharacter = [](QWidget *context, QString current, service::CharacterFetch loader, AvatarUpload upload) {
        return pickCharacter(context, std::move(current), std::move(loader), std::move(upload));
    };
    pickers.pickAvatarPhoto = [](QWidget *context, AvatarUpload upload) { return pickAvatarPhoto(context, std::move(upload)); };
    pickers.bubblePicker = [](const QString &code, const QString &avatar, std::function<void(const QString &)> changed) {
        // The wizard keeps the code; the picker shows each new one at once.
        auto holder = std::make_shared<QPointer<BubbleColorPicker>>();
        // The picker's callback needs the picker, which does not exist until its constructor
        // returns. Both lambdas therefore share a QPointer that is filled just afterwards; it is
        // null before that and again once the widget is deleted, so late calls skip the picker but
        // still reach `changed`.
        auto *picker = new BubbleColorPicker(
            code,
            [holder, changed](const QString &next) {
                if (*holder)
                    (*holder)->setCode(next);
                if (changed)
                    changed(next);
            },
            avatar);
        *holder = picker;
        return BubblePickerView{picker, [holder](const QString &next) {
                                    if (*holder)
                                        (*holder)->setAvatar(next);
                                }};
    };
    setSignupPickers(std::move(pickers));
}

} // namespace quillo::ui
