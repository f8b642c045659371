#pragma once

#include "box/browser/browserbase.h"

namespace base {

// The in-process engine as the box's page views and dialogs use it: its events become task
// messages to the owner and task commands to the main window.
class CBrowserGame : public IBrowserBase
{
public:
    CBrowserGame();
    ~CBrowserGame() override;

protected:
    void onDocumentComplete(const QString &address) override;
    void onNewWindow(QWebEngineNewWindowRequest &request) override;
    void onWindowClosing() override;
    void onTitleChange(const QString &title) override;

private:
    platform::Hwnd mainWindow() const;
    // Opens a window the engine owns (the main window lets the engine open pop-ups itself).
    void openOwnWindow(QWebEngineNewWindowRequest &request);
};

} // namespace base
