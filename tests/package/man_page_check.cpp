// Usage tables, manual pages and their comparison, for the manual page tests.
#include "man_page_check.h"

#include <QRegularExpression>

namespace manpages {
namespace {

// The look-behind keeps a hyphen inside a word from starting an option, so "seed-demo" has none. A
// letter must follow the dashes, so "-1" and a bare "--" do not count, and "[--name NAME]" gives
// "--name".
const QRegularExpression kOptionToken(QStringLiteral("(?<![\\w-])(--?[A-Za-z][A-Za-z0-9-]*)"));
const QRegularExpression kCommandWord(QStringLiteral("^[a-z][a-z0-9-]*$"));

// The leading lower-case words of a form and the options in it.
UsageForm formOf(const QString& text)
{
    // Both parseUsage and tagCommands come through here, so a command of the usage and one of a
    // page's tag are cut by the same rule and can be compared as strings.
    UsageForm form;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[\\s|]+")), Qt::SkipEmptyParts);
    QStringList command;
    for (const QString& w : words) {
        // The first word that is not lower case ends the command: "show verify FILE" gives "show
        // verify", and lower-case words after a placeholder do not belong to it.
        if (!kCommandWord.match(w).hasMatch())
            break;
        command.append(w);
    }
    form.command = command.join(QLatin1Char(' '));
    // Options are looked for in the whole text, not in the words read so far, as they usually
    // stand behind the placeholder that ended the loop.
    for (auto it = kOptionToken.globalMatch(text); it.hasNext();)
        form.options.append(it.next().captured(1));
    return form;
}

// The first capture of every match of `pattern` in `text`.
QSet<QString> capturesIn(const QRegularExpression& pattern, const QString& text)
{
    // The pattern must have a first capture group. Repeated matches fall together in the set, and
    // its order is unspecified.
    QSet<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(1));
    return found;
}

// The options named anywhere in `text`.
QSet<QString> optionsIn(const QString& text)
{
    return capturesIn(kOptionToken, text);
}

bool namesOption(const QString& text, const QString& option)
{
    // Whole tokens are compared, so a text with "--name-only" does not name "--name", as a plain
    // substring search would have it.
    return optionsIn(text).contains(option);
}

// The command words of each alternative of an item's tag ("--help, -h, help" has "help").
QStringList tagCommands(const QString& tag)
{
    QStringList commands;
    for (const QString& alternative : tag.split(QStringLiteral(", "))) {
        // An alternative such as "-h" has no leading lower-case word and adds nothing here; its
        // option is checked elsewhere.
        const UsageForm form = formOf(alternative);
        if (!form.command.isEmpty())
            commands.append(form.command);
    }
    return commands;
}

// Splits the arguments of a request line as roff does: blanks apart, "..." one argument ("" a quote).
QStringList requestArguments(const QString& text)
{
    QStringList args;
    QString current;
    bool quoted = false;
    // Tells an empty quoted argument from no argument at all: "" sets it without adding a
    // character, while a second blank in a row finds it false and adds nothing.
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote and must be tested before the
            // closing one: "a ""b" becomes the single argument a "b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                current += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                args.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank behind it to end it, so it is added here.
    if (any || !current.isEmpty())
        args.append(current);
    return args;
}

// Text of roff source with the escapes replaced; an unknown escape is added to `problems`.
QString unescape(const QString& text, QStringList& problems)
{
    static const std::map<QString, QString> kNamed = {
        {QStringLiteral("aq"), QStringLiteral("'")},
        {QStringLiteral("dq"), QStringLiteral("\"")},
        {QStringLiteral("em"), QStringLiteral("\u2014")},
        {QStringLiteral("en"), QStringLiteral("\u2013")},
    };
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\')) {
            out += text[i];
            continue;
        }
        // A backslash at the very end leaves a null character here, which matches no known escape
        // and is reported as a problem.
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (next == QLatin1Char('-')) {
            out += QLatin1Char('-');
            ++i;
        } else if (next == QLatin1Char('e') || next == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            ++i;
        } else if (next == QLatin1Char('&')) {
            ++i;
        } else if (next == QLatin1Char('f') && i + 2 < text.size() &&
                   QStringLiteral("BIRP").contains(text[i + 2])) {
            // Font changes leave no text. Two characters are skipped here and the loop's own step
            // takes the third, so "\fB" is gone as a whole.
            i += 2;
        } else if (next == QLatin1Char('(') && i + 3 < text.size() && kNamed.count(text.mid(i + 2, 2))) {
            out += kNamed.at(text.mid(i + 2, 2));
            i += 3;
        } else {
            // The backslash and the character after it are dropped and reading goes on, so "\(bu"
            // is reported and leaves "bu" in the text. One bad escape thus does not hide later
            // ones.
            problems.append(QStringLiteral("unknown escape \\%1 in: %2").arg(next).arg(text));
            ++i;
        }
    }
    return out;
}

} // namespace

QSet<QString> Usage::commands() const
{
    QSet<QString> all;
    // Forms of the program itself have an empty command, which must not get into the set as if it
    // were a command name.
    for (const UsageForm& f : forms)
        if (!f.command.isEmpty())
            all.insert(f.command);
    return all;
}

QSet<QString> Usage::options() const
{
    QSet<QString> all;
    for (const UsageForm& f : forms)
        for (const QString& o : f.options)
            all.insert(o);
    return all;
}

Usage parseUsage(const QString& program, const QString& text)
{
    Usage usage;
    // The name is escaped to match literally and must be followed by a blank or the end of the
    // line, so "tool" does not match "toolbox". This pattern is tried before the entry pattern
    // because a synopsis line indented by two spaces would fit both.
    const QRegularExpression synopsis(
        QStringLiteral("^(?:usage:)?\\s+%1(?:\\s+(.*))?$").arg(QRegularExpression::escape(program)));
    const QRegularExpression entry(QStringLiteral("^  (\\S.*)$"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (const auto m = synopsis.match(line); m.hasMatch()) {
            usage.forms.push_back(formOf(m.captured(1)));
        } else if (const auto e = entry.match(line); e.hasMatch()) {
            // Two spaces end the synopsis of an entry, so options mentioned in its description are
            // not taken for its own: "make DIR [--fast]   makes it" is cut to "make DIR [--fast]".
            const QString name = e.captured(1).section(QStringLiteral("  "), 0, 0);
            // Each alternative becomes a form of its own. "--help, -h, help" gives two forms with
            // an option and one with the command "help", and the page has to name all three.
            for (const QString& alternative : name.split(QStringLiteral(", ")))
                usage.forms.push_back(formOf(alternative));
        }
    }
    // Forms with neither a command nor an option (a placeholder such as "PATIENT") say nothing.
    std::erase_if(usage.forms, [](const UsageForm& f) { return f.command.isEmpty() && f.options.isEmpty(); });

    const qsizetype at = text.indexOf(QLatin1String("Exit status:"));
    if (at >= 0) {
        QString paragraph = text.mid(at);
        // The paragraph ends at the first blank line, or with the text if there is none, so
        // numbers further down are not read as statuses.
        paragraph = paragraph.left(paragraph.indexOf(QLatin1String("\n\n")) < 0
                                       ? paragraph.size()
                                       : paragraph.indexOf(QLatin1String("\n\n")));
        // A number counts directly after "status:" or a comma, line breaks between them allowed.
        // "0 done, 1 failed, 2 bad" gives 0, 1 and 2, while the 3 of "failed 3 times" is passed
        // over.
        const QRegularExpression status(QStringLiteral("(?:status:|,)\\s*(\\d+)\\b"));
        for (auto it = status.globalMatch(paragraph); it.hasNext();)
            usage.exitStatuses.insert(it.next().captured(1).toInt());
    }
    return usage;
}

ManPage parseManPage(const QString& roff)
{
    ManPage page;
    // Points into page.sections. A std::map does not move its elements on insertion, so the
    // pointer holds while further sections are added.
    ManSection* section = nullptr;
    // Points into the section's vector, whose push_back may move the items, so it is set anew
    // after each push and cleared when a section starts.
    ManItem* item = nullptr;
    bool expectTag = false;
    bool inExample = false;
    const QSet<QString> joinedWithBlanks{QStringLiteral("B"), QStringLiteral("I")};
    const QSet<QString> alternating{QStringLiteral("BI"), QStringLiteral("BR"), QStringLiteral("IB"),
                                    QStringLiteral("IR"), QStringLiteral("RB"), QStringLiteral("RI")};
    const QStringList lines = roff.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Roff comments begin with a dot too and would otherwise be reported as unknown requests.
        if (line.startsWith(QLatin1String(".\\\"")))
            continue;
        QString text;
        bool hasText = false;
        if (line.startsWith(QLatin1Char('.'))) {
            const QString request = line.mid(1).section(QLatin1Char(' '), 0, 0);
            const QStringList args = requestArguments(line.mid(1 + request.size()).trimmed());
            if (request == QLatin1String("TH")) {
                continue;
            } else if (request == QLatin1String("SH")) {
                // Creates the section at its first heading; a later heading of the same name adds
                // to it. Joining the arguments makes .SH EXIT STATUS and .SH "EXIT STATUS" the
                // same key.
                section = &page.sections[args.join(QLatin1Char(' '))];
                item = nullptr;
                expectTag = false;
                continue;
            } else if (request == QLatin1String("TP")) {
                if (!section) {
                    page.problems.append(QStringLiteral(".TP before any .SH"));
                    continue;
                }
                section->items.push_back({});
                item = &section->items.back();
                expectTag = true;
                continue;
            } else if (request == QLatin1String("PP")) {
                // A new paragraph ends the item: what follows goes into the section's text but no
                // longer into the item's body.
                item = nullptr;
                continue;
            } else if (request == QLatin1String("br")) {
                continue;
            } else if (request == QLatin1String("EX")) {
                inExample = true;
                continue;
            } else if (request == QLatin1String("EE")) {
                inExample = false;
                continue;
            } else if (joinedWithBlanks.contains(request) && !args.isEmpty()) {
                text = args.join(QLatin1Char(' '));
            } else if (alternating.contains(request) && !args.isEmpty()) {
                // Alternating fonts change within a word, so the arguments are joined without
                // blanks; those wanted stand inside quotes. .BI make " DIR" gives "make DIR" and
                // .BR \-\-fast . gives "--fast.".
                text = args.join(QString());
            } else {
                // A font macro without arguments ends up here as well, since the two branches
                // above require one.
                page.problems.append(QStringLiteral("request the reader does not know: %1").arg(line));
                continue;
            }
            hasText = true;
        } else {
            text = line;
            hasText = !line.isEmpty();
        }
        if (!hasText)
            continue;
        if (!section) {
            page.problems.append(QStringLiteral("text before any .SH: %1").arg(line));
            continue;
        }
        // Escapes are replaced after the arguments were split, so a quote written as \(dq is plain
        // text and cannot open a quoted argument.
        const QString plain = unescape(text, page.problems);
        if (inExample)
            section->examples.append(plain);
        section->text += plain + QLatin1Char('\n');
        // The first text after .TP is the tag, whether plain or from a font macro; further text is
        // the body.
        if (item && expectTag) {
            item->tag = plain;
            expectTag = false;
        } else if (item) {
            item->body += plain + QLatin1Char('\n');
        }
    }
    return page;
}

QStringList pageProblems(const Usage& usage, const ManPage& page)
{
    // Starting with the reader's own problems makes a page fail if part of it could not be
    // understood, even when the comparison finds nothing.
    QStringList problems = page.problems;
    const auto sectionOf = [&](const char* name) -> const ManSection* {
        const auto it = page.sections.find(QString::fromLatin1(name));
        return it == page.sections.end() ? nullptr : &it->second;
    };
    const ManSection* commands = sectionOf("COMMANDS");
    QString named; // the text in which the page names the program's own forms
    for (const char* name : {"SYNOPSIS", "COMMANDS", "OPTIONS"})
        if (const ManSection* s = sectionOf(name))
            named += s->text;

    for (const UsageForm& form : usage.forms) {
        if (form.command.isEmpty()) {
            // An option of the program itself may stand in any of the three sections, unlike a
            // command's option, which must be in that command's own item.
            for (const QString& option : form.options)
                if (!namesOption(named, option))
                    problems.append(QStringLiteral("the page does not name the option %1").arg(option));
            continue;
        }
        const ManItem* found = nullptr;
        if (commands)
            for (const ManItem& item : commands->items)
                if (tagCommands(item.tag).contains(form.command))
                    found = &item;
        if (!found) {
            problems.append(QStringLiteral("COMMANDS has no item for the command \"%1\"").arg(form.command));
            continue;
        }
        for (const QString& option : form.options)
            if (!namesOption(found->tag + QLatin1Char('\n') + found->body, option))
                problems.append(QStringLiteral("the item of \"%1\" does not name its option %2")
                                    .arg(form.command, option));
    }

    const QSet<QString> knownCommands = usage.commands();
    if (commands)
        for (const ManItem& item : commands->items)
            for (const QString& command : tagCommands(item.tag))
                if (!knownCommands.contains(command))
                    problems.append(
                        QStringLiteral("the page names a command the program lacks: \"%1\"").arg(command));
    // In this direction an option is known if some form has it, whichever command that belongs to.
    const QSet<QString> knownOptions = usage.options();
    for (const QString& option : optionsIn(named))
        if (!knownOptions.contains(option))
            problems.append(QStringLiteral("the page names an option the program lacks: %1").arg(option));

    std::set<int> documented;
    if (const ManSection* exit = sectionOf("EXIT STATUS")) {
        for (const ManItem& item : exit->items) {
            bool ok = false;
            // toInt gives 0 for text that is no number, so `ok` is needed to tell that from a real
            // status 0.
            const int status = item.tag.trimmed().toInt(&ok);
            if (ok)
                documented.insert(status);
            else
                problems.append(QStringLiteral("an EXIT STATUS item that is no number: %1").arg(item.tag));
        }
    }
    // Without an EXIT STATUS section `documented` is empty and differs from the usage's statuses
    // if it has any.
    if (documented != usage.exitStatuses) {
        const auto list = [](const std::set<int>& s) {
            QStringList l;
            for (int v : s)
                l.append(QString::number(v));
            return l.join(QLatin1Char(' '));
        };
        problems.append(QStringLiteral("EXIT STATUS lists %1, the program's usage %2")
                            .arg(list(documented), list(usage.exitStatuses)));
    }
    return problems;
}

QSet<QString> literalOptions(const QString& source)
{
    // The closing quote must follow the option, with at most a "=" between, so a message such as
    // "--key is bad" is no match and "--admin=" gives "--admin".
    return capturesIn(QRegularExpression(QStringLiteral("\"(--?[A-Za-z][A-Za-z0-9-]*)=?\"")), source);
}

QSet<QString> literalWords(const QString& source)
{
    return capturesIn(QRegularExpression(QStringLiteral("\"([a-z][a-z0-9-]*)\"")), source);
}

std::vector<Example> examplesOf(const ManSection& section)
{
    std::vector<Example> examples;
    QString pending;
    const QRegularExpression documented(QStringLiteral("#\\s*exits with status (\\d+)\\s*$"));
    for (const QString& line : section.examples) {
        pending += line;
        if (pending.endsWith(QLatin1Char('\\'))) {
            // The backslash and line break stay in the command, and the shell joins the lines
            // itself when the script runs.
            pending += QLatin1Char('\n');
            continue;
        }
        const QString command = pending.trimmed();
        pending.clear();
        if (command.isEmpty() || command.startsWith(QLatin1Char('#')))
            continue;
        Example example{command, 0};
        // The trailing comment is read but not removed, as the shell ignores it.
        if (const auto m = documented.match(command); m.hasMatch())
            example.status = m.captured(1).toInt();
        examples.push_back(example);
    }
    // A section whose last line ends in a backslash leaves text here, which is kept as an example
    // rather than lost.
    if (!pending.trimmed().isEmpty())
        examples.push_back({pending.trimmed(), 0});
    return examples;
}

QString exampleScript(const std::vector<Example>& examples)
{
    const auto quoted = [](QString s) {
        // A single quote cannot be escaped inside single quotes, so each one closes the string,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    };
    QString script;
    for (const Example& e : examples) {
        // The command is an argument of printf and not part of its format, so a percent sign in it
        // is printed as it is.
        script += QStringLiteral("printf '+ %s\\n' %1 >&2\n").arg(quoted(e.command));
        // Braces keep the command in the script's own shell, so variables and a changed folder
        // last for the next example. The line break before the closing brace is needed because a
        // trailing comment would swallow it.
        script += QStringLiteral("{ %1\n} </dev/null\n").arg(e.command);
        // Saved at once, since the test that follows overwrites $?.
        script += QStringLiteral("status=$?\n");
        script +=
            QStringLiteral("if [ \"$status\" -ne %1 ]; then\n"
                           "    printf 'example exits with status %s, not %2: %s\\n' \"$status\" %3 >&2\n"
                           "    exit 1\n"
                           "fi\n")
                .arg(e.status)
                .arg(e.status)
                .arg(quoted(e.command));
    }
    // An `if` whose test fails has status 0, so a script whose last example rightly ends with
    // status 3 still ends with 0.
    return script;
}

} // namespace manpages
