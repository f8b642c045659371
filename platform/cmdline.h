#pragma once

#include <QString>
#include <QStringList>

// Command lines as one text, split and built by the rules of the Windows shell's argument
// splitter, so that the box and its child processes read each other's command lines unchanged.
namespace platform::cmdline {

// Splits a command line. The first element is the program: quoted up to the next quote, or up to
// the first space or tab, without backslash rules. Arguments follow the modern C runtime rules:
// space and tab separate, '"' toggles quoting, '""' inside quotes is a literal quote, and
// backslashes are special only before a quote. An empty line gives an empty list.
QStringList split(const QString &commandLine);

// An argument (not the program) written so that split() reads it back unchanged.
QString quote(const QString &arg);
// The program element written by its own rule. A program name cannot hold '"' where quoting is
// needed (it never does as a path); such quotes are dropped.
QString quoteProgram(const QString &program);

// The command line of args (program first): split(join(args)) == args.
QString join(const QStringList &args);

} // namespace platform::cmdline
