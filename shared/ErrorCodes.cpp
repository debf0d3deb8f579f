#include "shared/ErrorCodes.h"

namespace quillo::shared {

const QStringList &errorCodes()
{
    static const QStringList codes = {
        // the shape of a request
        QStringLiteral("BAD_REQUEST"),
        // sign-up, sign-in and e-mail codes
        QStringLiteral("BAD_EMAIL"), QStringLiteral("EMAIL_TYPO"), QStringLiteral("EMAIL_TAKEN"),
        QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("EMAIL_DOMAIN"), QStringLiteral("TOO_SOON"),
        QStringLiteral("TOO_MANY"), QStringLiteral("MAIL_NOT_CONFIGURED"), QStringLiteral("MAIL_FAILED"),
        QStringLiteral("CODE_EXPIRED"), QStringLiteral("CODE_LOCKED"), QStringLiteral("BAD_CODE"),
        QStringLiteral("BIRTH_MISMATCH"), QStringLiteral("BAD_PASSWORD"), QStringLiteral("BAD_ID"),
        QStringLiteral("ID_TAKEN"), QStringLiteral("BAD_NICKNAME"), QStringLiteral("BAD_BIRTH"),
        QStringLiteral("BAD_COUNTRY"), QStringLiteral("BAD_AVATAR"), QStringLiteral("BAD_KIND"),
        QStringLiteral("BAD_BUBBLE"), QStringLiteral("UNDER_14"), QStringLiteral("NEED_AGREE"),
        QStringLiteral("REFERRER_NOT_FOUND"), QStringLiteral("ALREADY_MEMBER"), QStringLiteral("LOGIN_LOCKED"),
        QStringLiteral("SIGNUP_REQUIRED"),
        // rooms and messages
        QStringLiteral("NOT_FRIEND"), QStringLiteral("NO_MEMBERS"), QStringLiteral("TOO_MANY_MEMBERS"),
        QStringLiteral("BAD_TITLE"), QStringLiteral("NOT_MEMBER"), QStringLiteral("NOT_GROUP"),
        QStringLiteral("NOT_OWNER"), QStringLiteral("NOT_ALLOWED"), QStringLiteral("BLOCKED"),
        // messages sent faster than a person sends them
        QStringLiteral("TOO_FAST"),
        // a resend on Nakama, whose hooks cannot answer it with the stored message: stored already
        // ("ALREADY_SENT:<message id>:<time>"), or the first send is still being stored
        QStringLiteral("ALREADY_SENT"), QStringLiteral("STILL_SENDING"),
        // media
        QStringLiteral("MEDIA_DAY_LIMIT"), QStringLiteral("MEDIA_OFF"), QStringLiteral("AVATAR_DAY_LIMIT"),
        QStringLiteral("BAD_FILE_TYPE"), QStringLiteral("FILE_MISMATCH"), QStringLiteral("STORAGE_FULL"),
        // profile and account
        QStringLiteral("BAD_STATUS"), QStringLiteral("BAD_STATUS_ICON"), QStringLiteral("WRONG_PASSWORD"),
        QStringLiteral("SAME_PASSWORD"), QStringLiteral("BAD_INQUIRY"),
    };
    return codes;
}

bool isErrorCode(const QString &code)
{
    return errorCodes().contains(code.section(QLatin1Char(':'), 0, 0));
}

} // namespace quillo::shared
