#pragma once

#include "service/CharacterCatalog.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quillo::ui {

// Uploads an avatar photo (JPEG bytes) and yields its avatar code.
using AvatarUpload = std::function<QCoro::Task<QString>(QByteArray jpeg)>;

// A bubble colour picker placed in a form: the widget, and how to change the avatar its preview
// shows.
struct BubblePickerView {
    QWidget *widget = nullptr;
    std::function<void(const QString &avatar)> setAvatar;
};

// The profile screens' choosers that the sign-up wizard uses: the character sheet, the avatar
// photo pick and crop, and the bubble colour picker. They live with the profile screens; the
// application connects them at start-up. Missing ones leave their controls out of the wizard.
struct SignupPickers {
    // Yields the chosen avatar code, or none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString current,
                                                      service::CharacterFetch loader, AvatarUpload upload)>
        pickCharacter;
    // Yields the uploaded photo's avatar code, or none.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context, AvatarUpload upload)> pickAvatarPhoto;
    // A picker on `code` previewing `avatar`; `changed` receives every new code.
    std::function<BubblePickerView(const QString &code, const QString &avatar,
                                   std::function<void(const QString &)> changed)>
        bubblePicker;
};

void setSignupPickers(SignupPickers pickers);
const SignupPickers &signupPickers();

} // namespace quillo::ui
