// Any command-line text: parsing never fails, values set for a child come back unchanged through
// rendering and parsing, and a relayed child line gives each of its values back.
#include "box/core/commandline.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    app::CommandLine parsed;
    parsed.parseText(text);
    (void)parsed.tabId();
    (void)parsed.mainWindow();
    (void)app::relaySwitchValue(text, u"--URL");
    (void)app::relayTabId(text);

    // Every parsed value travels to a child under a fixed key; a value is text as UTF-8 can carry
    // it (an unpaired surrogate cannot).
    app::CommandLine parent;
    QStringList values;
    int n = 0;
    for (const QString &value : parsed.switches()) {
        const QString key = u"K"_s + QString::number(n++);
        parent.setChild(key, value);
        values << QString::fromUtf8(value.toUtf8());
    }
    const QString childLine = u"Korvath "_s + parent.buildChild();
    app::CommandLine child;
    child.parseText(childLine);
    for (int i = 0; i < values.size(); ++i) {
        const QString name = u"--K"_s + QString::number(i);
        FUZZ_CHECK(child.value(name) == values.at(i));
        // The relay reads the same line without the argument rules; an empty value renders
        // without "=", so only the others are read back.
        if (!values.at(i).isEmpty())
            FUZZ_CHECK(app::relaySwitchValue(childLine, name) == values.at(i));
    }
    return 0;
}
