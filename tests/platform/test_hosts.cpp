/*
 * Checks that host names can be overridden from an ini-style file named by KORVATH_HOSTS. Only
 * keys in its [hosts] section count, and their values are trimmed. A value that fails the host
 * check leaves the caller's built-in default in place.
 */
#include "platform/hosts.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Hosts, OverrideFileMovesOnlyWhatItNamesAndSafely)
{
    testing_support::Sandbox sandbox;
    const QString file = sandbox.path(u"hosts.ini"_s);
    // The variable is not set yet, so the default passed in comes back unchanged.
    EXPECT_EQ(platform::hosts::value(u"page"_s, u"built.in"_s), u"built.in"_s) << "no file yet";

    qputenv("KORVATH_HOSTS", file.toUtf8());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The CRLF after the section header and the plain LF elsewhere both parse, and the spaces
    // around "statistics = ... " are trimmed, as the expected values show.
    f.write("[hosts]\r\n"
            "page=127.0.0.1:8880\n"
            "statistics = 127.0.0.1:9000 \n"
            "web=evil.example/path\n"
            "player=a b\n"
            "patcherweb=http://127.0.0.1:8880\n"
            "update=javascript:x\n"
            "[other]\ncookie=127.0.0.1\n");
    f.close();
    EXPECT_EQ(platform::hosts::overrideFile(), file);
    const struct
    {
        const char *key;
        QString want;
    } cases[] = {
        {"page", u"127.0.0.1:8880"_s},
        {"statistics", u"127.0.0.1:9000"_s},
        {"web", u"built.in"_s},    // a path is not a host
        {"player", u"built.in"_s}, // whitespace
        {"patcherweb", u"http://127.0.0.1:8880"_s},
        {"update", u"javascript:x"_s}, // host:port shaped; harmless as a host name
        {"cookie", u"built.in"_s},     // another section
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::hosts::value(QString::fromUtf8(c.key), u"built.in"_s), c.want) << c.key;
}
