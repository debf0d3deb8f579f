/*
 * Turns an error answer of the server into a code, a detail and a Korean sentence for the user.
 * ServerError::from searches the answer's message for an upper-case code with an optional detail
 * after a colon. message() then picks the sentence: two codes build theirs from the detail, others
 * come from the fixed table, and a code outside it gets one general sentence. The raw answer
 * survives only in the debug text and, when no code was found, in the code itself.
 */
#include "ServerError.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace quillo::service {

namespace {

// The table is built on the first call and shared from then on. Keys match exactly, case included.
// EMAIL_TYPO and LOGIN_LOCKED are absent because ServerError::message builds their sentences from
// the detail; tableMessage therefore returns none for them.
const QHash<QString, QString> &messages()
{
    static const QHash<QString, QString> table = {
        {"SERVER_DOWN", "서버가 잠시 멈춰 있습니다. 잠시 뒤 다시 시도해 주세요"},
        {"NO_CONNECTION", "서버에 연결할 수 없습니다. 인터넷 연결을 확인하거나 잠시 뒤 다시 시도해 주세요"},
        {"SLOW", "서버 응답이 늦습니다. 잠시 뒤 다시 시도해 주세요"},
        {"BAD_EMAIL", "이메일 주소 형식이 맞지 않습니다"},
        {"EMAIL_TAKEN", "이미 가입된 이메일입니다. 로그인하거나 비밀번호 찾기를 이용하세요"},
        {"EMAIL_NOT_FOUND", "가입되지 않은 이메일입니다"},
        {"EMAIL_DOMAIN", "메일을 받을 수 없는 주소입니다. @ 뒤 도메인을 확인해 주세요"},
        {"TOO_SOON", "인증번호는 1분 뒤에 다시 받을 수 있습니다"},
        {"TOO_MANY", "오늘 인증번호 요청 횟수를 넘었습니다. 내일 다시 시도하세요"},
        {"MAIL_NOT_CONFIGURED", "서버에 메일 발송 설정이 아직 없습니다"},
        {"MAIL_FAILED", "인증 메일을 보내지 못했습니다. 잠시 뒤 다시 시도하세요"},
        {"CODE_EXPIRED", "인증번호가 만료되었습니다. 다시 받아 주세요"},
        {"CODE_LOCKED", "5번 틀렸습니다. 인증번호를 다시 받아 주세요"},
        {"BAD_CODE", "인증번호가 맞지 않습니다"},
        {"BIRTH_MISMATCH", "생년월일이 가입 정보와 맞지 않습니다"},
        {"BAD_PASSWORD", "비밀번호는 영문과 숫자를 섞어 8~64자로 정해 주세요"},
        {"BAD_ID", "사용자ID는 영문 소문자·숫자·_ 로 4~20자입니다"},
        {"ID_TAKEN", "이미 쓰는 사용자ID입니다"},
        {"BAD_NICKNAME", "닉네임은 2~12자입니다"},
        {"BAD_BIRTH", "생년월일이 올바르지 않습니다"},
        {"BAD_COUNTRY", "지원하지 않는 국가입니다"},
        {"BAD_AVATAR", "고를 수 없는 캐릭터입니다. 다른 캐릭터를 골라 주세요"},
        {"BAD_KIND", "캐릭터 종류가 올바르지 않습니다"},
        {"BAD_BUBBLE", "대화창 색을 골라 주세요"},
        {"UNDER_14", "만 14세 이상만 가입할 수 있습니다"},
        {"NEED_AGREE", "약관과 개인정보 수집·이용에 동의해 주세요"},
        {"REFERRER_NOT_FOUND", "추천인 사용자ID를 찾을 수 없습니다"},
        {"ALREADY_MEMBER", "이미 가입을 마친 기기 세션입니다. 앱을 다시 실행해 주세요"},
        {"LOGIN_FAILED", "아이디(이메일) 또는 비밀번호가 맞지 않습니다"},
        {"SESSION_EXPIRED", "로그인이 만료되었습니다. 다시 로그인해 주세요"},
        {"SIGNUP_REQUIRED", "회원가입을 먼저 해 주세요"},
        {"SERVER_NOT_READY", "서버 설정 오류입니다"},
        {"USER_NOT_FOUND", "그 사용자ID를 찾을 수 없습니다"},
        {"SELF_FRIEND", "나 자신은 친구로 추가할 수 없습니다"},
        {"NOT_FRIEND", "친구만 단체방에 초대할 수 있습니다"},
        {"NO_MEMBERS", "초대할 친구를 한 명 이상 골라 주세요"},
        {"TOO_MANY_MEMBERS", "단체방은 100명까지입니다"},
        {"BAD_TITLE", "대화방 제목은 1~30자입니다"},
        {"NOT_MEMBER", "이 대화방의 참여자가 아닙니다"},
        {"NOT_GROUP", "단체방에서만 할 수 있습니다"},
        {"NOT_OWNER", "방장만 할 수 있습니다"},
        {"NOT_ALLOWED", "할 수 없는 요청입니다"},
        {"MEDIA_DAY_LIMIT", "오늘 보낼 수 있는 사진 수(200장)를 넘었습니다. 내일 다시 보내 주세요"},
        {"MEDIA_OFF", "지금은 서버에서 사진을 받을 수 없습니다"},
        {"AVATAR_DAY_LIMIT", "프로필 사진은 하루 20번까지 바꿀 수 있습니다. 내일 다시 해 주세요"},
        {"BAD_FILE_TYPE", "보낼 수 없는 종류의 파일입니다 (설치·실행 파일은 보낼 수 없습니다)"},
        {"BAD_TOKEN", "알림 등록 정보가 올바르지 않습니다"},
        {"BAD_STATUS", "상태 메시지는 50자까지입니다"},
        {"BAD_STATUS_ICON", "상태 아이콘을 다시 골라 주세요"},
        {"WRONG_PASSWORD", "지금 비밀번호가 맞지 않습니다"},
        {"SAME_PASSWORD", "지금 비밀번호와 다른 비밀번호로 정해 주세요"},
        {"BAD_INQUIRY", "문의 내용은 5~1000자로 적어 주세요"},
        {"BAD_REQUEST", "요청 내용이 올바르지 않습니다. 앱을 최신 버전으로 바꾼 뒤 다시 시도해 주세요"},
        {"BLOCKED", "상대가 나를 차단해 메시지를 보낼 수 없습니다"},
        {"TOO_FAST", "메시지를 너무 빨리 보내고 있습니다. 잠시 뒤 다시 보내 주세요"},
        {"STORAGE_FULL", "올린 사진과 파일이 저장 공간을 다 채웠습니다. 지난 사진과 파일이 지워진 뒤 다시 보내 주세요"},
        {"FILE_MISMATCH", "파일 정보가 올린 파일과 맞지 않아 보내지 못했습니다"},
        {"ALREADY_SENT", "이미 보낸 메시지입니다"},
        {"STILL_SENDING", "같은 메시지를 아직 보내는 중입니다. 잠시 뒤 다시 확인해 주세요"},
    };
    return table;
}

// Builds the text behind what(). A missing code shows as a dash and a missing message as nothing,
// so 502 without either gives "HTTP 502 code -: ".
QString responseText(int httpStatus, const std::optional<int> &code, const std::optional<QString> &message)
{
    return QStringLiteral("HTTP %1 code %2: %3")
        .arg(httpStatus)
        .arg(code ? QString::number(*code) : QStringLiteral("-"))
        .arg(message.value_or(QString()));
}

} // namespace

// The text is built from the members, not the parameters, since message has been moved from by
// then. This relies on _utf8 being declared last in the class.
ResponseError::ResponseError(int httpStatus, std::optional<int> code, std::optional<QString> message)
    : _httpStatus(httpStatus)
    , _code(code)
    , _message(std::move(message))
    , _utf8(responseText(_httpStatus, _code, _message).toStdString())
{
}

// what() must return a pointer that stays valid, so the user's sentence is converted once and
// stored. message() is called during construction and reads _code and _detail, which must
// therefore be declared before _utf8.
ServerError::ServerError(QString code, QString detail, QString debugText)
    : _code(std::move(code))
    , _detail(std::move(detail))
    , _debugText(std::move(debugText))
    , _utf8(message().toStdString())
{
}

ServerError ServerError::from(const ResponseError &answer)
{
    // A code is a capital letter followed by at least three capitals, digits or underscores, and
    // the first such run anywhere in the text wins. The detail runs from the colon to the next
    // white space. "LOGIN_LOCKED:90" gives the code LOGIN_LOCKED and the detail 90; "BAD_CODE"
    // alone gives an empty detail.
    static const QRegularExpression pattern(QStringLiteral("([A-Z][A-Z0-9_]{3,})(?::([^\\s]+))?"));
    const QString text = answer.message().value_or(QString());
    const auto match = pattern.match(text);
    QString code;
    QString detail;
    if (match.hasMatch()) {
        code = match.captured(1);
        detail = match.captured(2);
    } else {
        // A message without a code is kept whole as the code. It is not in the table, so the user
        // gets the general sentence while code() still shows the original words.
        code = answer.message() ? text : QStringLiteral("UNKNOWN");
    }
    return ServerError(code, detail,
                       QStringLiteral("서버 응답 %1: %2").arg(answer.statusCode()).arg(text));
}

QString ServerError::message() const
{
    if (_code == QLatin1String("EMAIL_TYPO"))
        return QStringLiteral("혹시 @") + _detail + QStringLiteral(" 인가요? 이메일 주소를 확인해 주세요");
    if (_code == QLatin1String("LOGIN_LOCKED")) {
        bool isNumber = false;
        qint64 seconds = _detail.toLongLong(&isNumber);
        // A detail that is missing or not a number counts as three minutes.
        if (!isNumber)
            seconds = 180;
        // Below a minute the wait is given in seconds, otherwise in minutes rounded up, so that
        // the user is not told to return too early: 45 stays 45 seconds, 60 is 1 minute, and 90
        // becomes (90 + 59) / 60 = 2 minutes.
        const QString wait = seconds < 60
            ? QString::number(seconds) + QStringLiteral("초")
            : QString::number((seconds + 59) / 60) + QStringLiteral("분");
        return QStringLiteral("비밀번호를 5번 틀려 잠시 로그인할 수 없습니다. ") + wait
            + QStringLiteral(" 뒤에 다시 시도하세요");
    }
    if (auto text = tableMessage(_code))
        return *text;
    // A code this client does not know, or the service's own English words: those go to the log
    // (and the developer detail), never to the user.
    return unknownCodeMessage();
}

bool ServerError::isNetwork() const
{
    return _code == QLatin1String("SERVER_DOWN") || _code == QLatin1String("NO_CONNECTION")
        || _code == QLatin1String("SLOW");
}

QString unknownCodeMessage()
{
    return QStringLiteral("서버가 요청을 처리하지 못했습니다. 잠시 뒤 다시 시도해 주세요");
}

std::optional<QString> tableMessage(const QString &code)
{
    // Both iterators must come from the same hash for the comparison below to hold, which works
    // because messages() returns a reference and not a copy.
    const auto it = messages().constFind(code);
    if (it == messages().constEnd())
        return std::nullopt;
    return *it;
}

} // namespace quillo::service
