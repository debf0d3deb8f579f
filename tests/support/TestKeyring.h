#pragma once

#include <QProcess>
#include <QString>

namespace quillo::test {

// The platform's secure store for a test. On Linux: a private session bus and a gnome-keyring
// daemon, started in a throw-away home folder that becomes HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR.
// On Windows: the user's credential store, which needs nothing started (under Wine each test runs
// in a Wine prefix of its own).
class TestKeyring {
public:
    TestKeyring() = default;
    ~TestKeyring();
    TestKeyring(const TestKeyring &) = delete;
    TestKeyring &operator=(const TestKeyring &) = delete;

    // What is not installed for it (a reason to skip the test), or "".
    static QString missing();
    // Starts the store with `home` as the home folder; false when it does not come up.
    bool start(const QString &home);

private:
    QProcess _bus;
    QProcess _keyring;
};

} // namespace quillo::test
