#pragma once

#include <QLoggingCategory>

// The dialogs' log; quiet below info unless QT_LOGGING_RULES asks for "korvath.dlg.debug".
Q_DECLARE_LOGGING_CATEGORY(lcDialog)
