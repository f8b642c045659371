#pragma once

#include <QLoggingCategory>

// The main window's, the tabs' and the stacking service's log; quiet below info unless
// QT_LOGGING_RULES asks for "korvath.ui.debug".
Q_DECLARE_LOGGING_CATEGORY(lcUi)
