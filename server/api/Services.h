#pragma once

namespace quillo::server {

class Accounts;
class Channels;
class Database;
class Friends;
class Groups;
class Hub;
class Notifier;
class RpcRegistry;
class Sessions;
class Users;
struct AuthSettings;
struct MessageHooks;

// The server's parts as the API and the server functions see them: the RPC table to fill, the
// message hooks to set, and the internal operations (Accounts::createEmailAccount, Groups::create,
// Channels::postSystemMessage, Notifier::notify, ...).
struct Services
{
    const AuthSettings &auth;
    Database &db;
    Users &users;
    Sessions &sessions;
    Accounts &accounts;
    Hub &hub;
    Notifier &notifier;
    Friends &friends;
    Groups &groups;
    Channels &channels;
    MessageHooks &hooks;
    RpcRegistry &rpc;
};

} // namespace quillo::server
