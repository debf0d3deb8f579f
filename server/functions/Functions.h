#pragma once

#include "functions/AccountHooks.h"
#include "functions/accounts/Avatars.h"
#include "functions/accounts/CharacterCatalog.h"
#include "functions/DataCrypto.h"
#include "functions/accounts/EmailCodes.h"
#include "functions/accounts/LoginGuard.h"
#include "functions/accounts/MailGate.h"
#include "functions/media/MediaStore.h"
#include "functions/rooms/Rooms.h"
#include "mail/Mail.h"

#include <QTimer>

#include <memory>

namespace quillo::server {

class HttpFront;
struct FunctionSettings;
struct Services;

// Quillo's server functions with their stores: sign-up, account, profile and support with the mail
// transport and the avatar and character paths; chat rooms; chat media. Built once by the server
// before it listens.
class Functions
{
public:
    Functions(Services &services, HttpFront &front);
    ~Functions();

    Services &services;
    const FunctionSettings &settings;
    AccountHooks &hooks;
    DataCrypto crypto;
    std::unique_ptr<MailTransport> transport;
    MailGate mail;
    EmailCodes codes;
    LoginGuard loginGuard;
    CharacterCatalog catalog;
    Avatars avatars;
    MediaStore media;
    Rooms rooms;

    // True when the user finished sign-up (has a member record).
    bool isMember(const QString &userId);
    // SIGNUP_REQUIRED for a guest (device) session.
    void requireMember(const QString &userId);
    // Revokes every token of the user but `keepTokenId` and closes the user's realtime sockets.
    void endSessions(const QString &userId, const QString &keepTokenId = {});

private:
    void housekeeping();

    QTimer m_housekeeping;
};

void addAuthFunctions(Functions &f);
void addAccountFunctions(Functions &f);
void addAvatarFunctions(Functions &f, HttpFront &front);
void addRoomFunctions(Functions &f);
void addMediaFunctions(Functions &f, HttpFront &front);

} // namespace quillo::server
