#pragma once

#include "auth/RateLimiter.h"
#include "functions/DataCrypto.h"
#include "functions/accounts/AccountHooks.h"
#include "functions/accounts/Avatars.h"
#include "functions/accounts/CharacterCatalog.h"
#include "functions/accounts/EmailCodes.h"
#include "functions/accounts/LoginGuard.h"
#include "functions/accounts/MailGate.h"
#include "functions/accounts/Members.h"
#include "functions/accounts/StorageQuota.h"
#include "mail/Mail.h"

#include <memory>

namespace quillo::server {

class HttpFront;
struct FunctionSettings;
struct RpcCall;
struct Services;

// Sign-up, account, profile and support with the mail transport, and the avatar and character
// paths: the functions with what they keep, and what the other functions ask of accounts.
class AccountFunctions
{
public:
    AccountFunctions(Services &services, const FunctionSettings &settings, HttpFront &front);
    ~AccountFunctions();

    Services &services;
    const FunctionSettings &settings;
    // What other functions add to the removal of an account.
    AccountHooks hooks;
    DataCrypto crypto;
    std::unique_ptr<MailTransport> transport;
    MailGate mail;
    EmailCodes codes;
    LoginGuard loginGuard;
    CharacterCatalog catalog;
    StorageQuota quota;
    Avatars avatars;
    Members members;
    RateLimiter lookupsBySession;
    RateLimiter lookupsBySource;
    RateLimiter codeMailsBySource;

    // True when the user finished sign-up (has a member record).
    bool isMember(const QString &userId);
    // SIGNUP_REQUIRED for a guest (device) session.
    void requireMember(const QString &userId);
    // For the functions that tell whether a user ID or e-mail has an account: a bounded number per
    // session and per address, so that nobody lists the accounts.
    void limitLookup(const RpcCall &call);
    // A bounded number of mails asked for per address, whatever addresses they go to.
    void limitCodeMail(const RpcCall &call);
    // Revokes every token of the user but `keepTokenId` and closes the user's realtime sockets.
    void endSessions(const QString &userId, const QString &keepTokenId = {});
    // Expired codes, mail counts, sign-in locks, avatar reservations and sign-up sessions.
    void purge();
};

void addAuthFunctions(AccountFunctions &f);
void addMemberFunctions(AccountFunctions &f);
void addAvatarFunctions(AccountFunctions &f, HttpFront &front);

} // namespace quillo::server
