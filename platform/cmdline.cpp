/*
 * Splits a command line into arguments and joins arguments back into one. The first token is the
 * program name, read without escapes: inside quotes up to the next quote, or bare up to the first
 * blank. Later tokens follow backslash rules: 2n backslashes before a quote give n backslashes and
 * a quote that toggles quoting, and 2n+1 give n backslashes and a literal quote. quote and
 * quoteProgram build forms that split reads back, and join applies them to the first and later
 * arguments.
 */
#include "platform/cmdline.h"

#include "platform/log.h"

#include <algorithm>

namespace platform::cmdline {
namespace {

bool isBlank(QChar c)
{
    // Only space and tab separate arguments; a newline, for example, stays inside an argument.
    return c == u' ' || c == u'\t';
}

bool needsQuotes(const QString &arg)
{
    // An empty argument is quoted so that it comes back as "" rather than vanishing between
    // blanks.
    if (arg.isEmpty())
        return true;
    for (const QChar c : arg) {
        if (isBlank(c) || c == u'"')
            return true;
    }
    return false;
}

} // namespace

QStringList split(const QString &commandLine)
{
    QStringList out;
    const qsizetype n = commandLine.size();
    if (n == 0)
        return out;

    qsizetype i = 0;
    QString program;
    if (commandLine.at(0) == u'"') {
        const qsizetype close = commandLine.indexOf(u'"', 1);
        // Without a closing quote, the program name runs to the end of the line.
        const qsizetype stop = close < 0 ? n : close;
        program = commandLine.mid(1, stop - 1);
        // The next argument may start right after the closing quote.
        i = close < 0 ? n : close + 1;
    } else {
        while (i < n && !isBlank(commandLine.at(i)))
            ++i;
        program = commandLine.left(i);
    }
    out.append(program);

    for (;;) {
        while (i < n && isBlank(commandLine.at(i)))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool quoted = false;
        while (i < n) {
            const QChar c = commandLine.at(i);
            if (!quoted && isBlank(c))
                break;
            // Three backslashes before a quote give one backslash and a literal quote. Two give
            // one backslash, and the quote then toggles quoting. Backslashes not followed by a
            // quote are kept as they are.
            if (c == u'\\') {
                qsizetype slashes = 0;
                while (i < n && commandLine.at(i) == u'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine.at(i) == u'"') {
                    arg.append(QString(slashes / 2, u'\\'));
                    if (slashes % 2 == 1) {
                        arg.append(u'"');
                        ++i;
                    }
                    // With an even count the quote is handled as a delimiter on the next round.
                } else {
                    arg.append(QString(slashes, u'\\'));
                }
                continue;
            }
            if (c == u'"') {
                // Inside quotes a doubled quote gives one literal quote and quoting continues, so
                // "a""b" gives a"b.
                if (quoted && i + 1 < n && commandLine.at(i + 1) == u'"') {
                    arg.append(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg.append(c);
            ++i;
        }
        // A token of only "" is kept in the list as an empty string.
        out.append(arg);
    }
    return out;
}

QString quote(const QString &arg)
{
    if (!needsQuotes(arg))
        return arg;
    QString out;
    out.reserve(arg.size() + 2);
    out.append(u'"');
    qsizetype slashes = 0;
    for (const QChar c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        if (c == u'"') {
            // Pending backslashes are doubled, plus one to escape the quote; a\"b becomes
            // "a\\\"b", which split reads back as a\"b.
            out.append(QString(slashes * 2 + 1, u'\\'));
        } else {
            out.append(QString(slashes, u'\\'));
        }
        out.append(c);
        slashes = 0;
    }
    // Doubled so that they do not escape the closing quote.
    out.append(QString(slashes * 2, u'\\'));
    out.append(u'"');
    return out;
}

QString quoteProgram(const QString &program)
{
    // Read bare up to the first blank, so only an empty name, a blank or a leading quote needs
    // the quoted form.
    const bool bare = !program.isEmpty() && !program.startsWith(u'"')
        && std::none_of(program.cbegin(), program.cend(), isBlank);
    if (bare)
        return program;
    // The quoted program form has no escape for a quote, so quotes are removed instead.
    QString name = program;
    if (name.contains(u'"')) {
        qCDebug(lcPlatform) << "program name cannot hold quotes here, dropped:" << program;
        name.remove(u'"');
    }
    return QChar(u'"') + name + QChar(u'"');
}

QString join(const QStringList &args)
{
    // An empty list gives an empty string.
    QString out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (i == 0) {
            out = quoteProgram(args.at(0));
        } else {
            out.append(u' ');
            out.append(quote(args.at(i)));
        }
    }
    return out;
}

} // namespace platform::cmdline
