// Reads a program's usage table and its manual page (the small roff subset our pages use) and
// compares them: the checks behind the manual page tests.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

namespace manpages {

// One form of the usage table: a synopsis line ("plruser add ID [--name NAME]") or a table entry
// ("  create DIR [--group]"). `command` is its leading lower-case words ("audit verify"), empty for
// a form of the program itself ("--version"); `options` every option it names.
struct UsageForm
{
    QString command;
    QStringList options;
};

struct Usage
{
    std::vector<UsageForm> forms;
    std::set<int> exitStatuses; // the numbers of the "Exit status:" paragraph
    QSet<QString> commands() const;
    QSet<QString> options() const;
};

// Reads the usage text of `program`. Synopsis lines are "usage: PROGRAM ..." and the lines below
// it indented to line up ("       PROGRAM ..."); table entries start at exactly two spaces' indent
// and their synopsis ends at two spaces or at the end of the line (alternatives apart by ", ").
// Upper-case words are placeholders. The exit statuses are the numbers that start the paragraph
// "Exit status:" and each of its comma-separated parts.
Usage parseUsage(const QString& program, const QString& text);

struct ManItem
{
    QString tag; // the line after .TP, as text
    QString body;
};

struct ManSection
{
    QString text; // all of the section's text, tags included
    std::vector<ManItem> items;
    QStringList examples; // the lines between .EX and .EE, as the shell would read them
};

struct ManPage
{
    std::map<QString, ManSection> sections; // by .SH name
    QStringList problems;                   // requests or escapes the reader does not know
};

// Reads a manual page written with .TH .SH .TP .PP .br .EX .EE, the font macros (.B .I .BI .BR .IB
// .IR .RB .RI) and the escapes \f[BIRP] \- \e \& \(aq \(dq \(em \(en; anything else is a problem.
ManPage parseManPage(const QString& roff);

// What the page gets wrong about the usage, one line each: a command without an item of its own in
// COMMANDS (its tag starting with the command's words), a command's option its item does not name,
// an option of the program the page's SYNOPSIS, COMMANDS and OPTIONS do not name, an item or option
// there that the usage does not have, exit statuses (the numbers of the EXIT STATUS items) other
// than the usage's.
QStringList pageProblems(const Usage& usage, const ManPage& page);

// The options that are whole string literals ("--json", "-h", "--admin=") of C++ source text.
QSet<QString> literalOptions(const QString& source);
// The lower-case words that are whole string literals ("create", "seed-demo") of C++ source text.
QSet<QString> literalWords(const QString& source);

// One command of the EXAMPLES section and the status it documents: 0, or the N of a trailing
// "# exits with status N".
struct Example
{
    QString command;
    int status = 0;
};
// The section's example lines as commands: comment and empty lines left out, a line that ends in a
// backslash joined with the next.
std::vector<Example> examplesOf(const ManSection& section);

// A bash script that runs the examples one after another in the same shell, each with standard input
// from /dev/null, and ends with status 1 after the first whose status is not the documented one,
// naming it and its status on standard error.
QString exampleScript(const std::vector<Example>& examples);

} // namespace manpages
