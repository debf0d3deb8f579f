/*
 * Runs several Qt Test objects one after another and deals the command line out among them. Each
 * argument is looked up in the meta-objects of all the tests: one that names a slot reaches just
 * the tests that have it, and everything else, such as an output option, reaches each test that
 * runs. A request for the function list is answered first, and then no test runs.
 */
#include "TestClasses.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QTest>

#include <cstdio>
#include <vector>

namespace quillo::test {

namespace {

// "name" or "name:data tag" when `name` is a slot of `test` that takes no arguments.
bool hasFunction(const QObject *test, const QByteArray &argument)
{
    // A data tag is cut off first: "chooseAvatar:photo" is looked up as "chooseAvatar()", the
    // signature form that indexOfMethod needs.
    const QByteArray name = argument.split(':').constFirst();
    const QMetaObject *meta = test->metaObject();
    const int index = meta->indexOfMethod(QByteArray(name + "()").constData());
    return index >= 0 && meta->method(index).methodType() == QMetaMethod::Slot;
}

// Follows Qt Test's own rule for a test function: a private slot without arguments that is neither
// a fixture nor a "_data" provider.
bool isTestFunction(const QMetaMethod &method)
{
    static const QByteArrayList fixtures{"initTestCase", "cleanupTestCase", "init", "cleanup", "initTestCase_data"};
    const QByteArray name = method.name();
    return method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
        && method.parameterCount() == 0 && !fixtures.contains(name) && !name.endsWith("_data");
}

// Qt Test lists one class and ends the process: list them all.
void listFunctions(std::initializer_list<QObject *> tests)
{
    for (const QObject *test : tests) {
        const QMetaObject *meta = test->metaObject();
        // Starting at methodOffset leaves out what the class inherits.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (isTestFunction(meta->method(i)))
                std::printf("%s()\n", meta->method(i).name().constData());
    }
}

} // namespace

int execEach(std::initializer_list<QObject *> tests, int argc, char **argv)
{
    auto isFunctionOfAny = [&](const QByteArray &argument) {
        for (const QObject *test : tests)
            if (hasFunction(test, argument))
                return true;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "-functions") {
            listFunctions(tests);
            return 0;
        }
    }
    int status = 0;
    for (QObject *test : tests) {
        // qExec takes the first entry as the program name, so it must be there even without other
        // arguments.
        std::vector<char *> own{argv[0]};
        bool namedAny = false;
        bool namedOwn = false;
        for (int i = 1; i < argc; ++i) {
            const QByteArray argument(argv[i]);
            // A misspelt name belongs to no test, so it is passed on like an option and Qt Test
            // can report it.
            if (isFunctionOfAny(argument)) {
                namedAny = true;
                if (!hasFunction(test, argument))
                    continue;
                namedOwn = true;
            }
            own.push_back(argv[i]);
        }
        if (namedAny && !namedOwn)
            continue;
        // Results are or-ed, so one failing class keeps the status non-zero: 0, 2 and 1 give 3,
        // which is not a count of failures.
        status |= QTest::qExec(test, int(own.size()), own.data());
    }
    return status;
}

} // namespace quillo::test
