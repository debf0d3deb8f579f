#pragma once

// Runs the Qt Test classes of one program in turn. Function names on the command line go only to
// the class that has them, and a class that has none of the names given is not run, so that one
// function can be run by name (alone, in a process of its own) in a program of several classes.

#include <QObject>

#include <initializer_list>

namespace quillo::test {

int execEach(std::initializer_list<QObject *> tests, int argc, char **argv);

} // namespace quillo::test
