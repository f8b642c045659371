// Any command-line text: parsing never fails, and values set for a child come back unchanged
// through rendering and parsing.
#include "box/core/commandline.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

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
    app::CommandLine child;
    child.parseText(u"Korvath "_s + parent.buildChild());
    for (int i = 0; i < values.size(); ++i) {
        if (child.value(u"--K"_s + QString::number(i)) != values.at(i))
            __builtin_trap();
    }
    return 0;
}
