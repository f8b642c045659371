#pragma once

#include "platform/msg/msg.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace app {

// The switches of this process's command line, and the switch set assembled for a child process.
// Both maps are ordered by plain code-unit comparison; names are case-sensitive.
class CommandLine final
{
public:
    using SwitchMap = QMap<QString, QString>;
    // Called for every parsed element, in order (the settings apply their overrides there).
    using Offer = std::function<void(const QString &name, const QString &value)>;

    CommandLine() = default;

    // Parses the elements of a command line, the program path first (parsed like the others):
    // name before the first "=", value after it; a "base64_" value is decoded. A later element
    // replaces an earlier one of the same name.
    void parse(const QStringList &elements, const Offer &offer = {});
    // The same on one command-line text, split by the Windows argument rules.
    void parseText(const QString &commandLine, const Offer &offer = {});

    // A command-line value as the box reads it: "base64_" + Base64 of UTF-8 gives the decoded
    // text ("base64_" alone gives an empty text); any other value stays as it is.
    static QString decodeValue(const QString &value);

    bool has(QStringView name) const;
    // The parsed value, or an empty text.
    QString value(QStringView name) const;
    const SwitchMap &switches() const { return m_switches; }

    bool hasCreatePathReg() const;
    bool hasPingback() const;
    bool hasPingbackV() const;
    bool hasCookies() const;
    bool hasGamePage() const;
    bool hasOpenGame() const;
    bool hasMainWindow() const;
    bool hasGameType() const;
    bool hasGameName() const;
    bool hasLg() const;
    bool hasMsgInfo() const;
    bool hasLoginJson() const;
    bool hasSmallUser() const;

    // The leading number of --TABID (0 when it has none); -1 without the switch.
    int tabId() const;
    // The main window named by --MAINWINDOW; 0 without the switch.
    platform::Hwnd mainWindow() const;

    // The child switch set. With encode on, a non-empty value is stored as "base64_" + Base64.
    void setChild(const QString &key, const QString &value, bool encode = true);
    // Renders "--key=value " (or "--key " for an empty value) per entry in map order, then
    // empties the set.
    QString buildChild();
    void clearChild();
    const SwitchMap &childSwitches() const { return m_child; }

private:
    SwitchMap m_switches;
    SwitchMap m_child;
};

// A switch of another start's command-line text, as relayed to the main window: the value
// begins 8 characters after the first "=" that follows the switch name (past "=base64_"), runs
// to the next space and is decoded. Empty when the name or the "=" is missing.
QString relaySwitchValue(const QString &commandLine, QStringView switchName);
// --TABID of a relayed command line as a number (0 when it is none).
int relayTabId(const QString &commandLine);

} // namespace app
