#pragma once

#include <QLoggingCategory>

// The controls' log; quiet below info unless QT_LOGGING_RULES asks for "korvath.control.debug".
Q_DECLARE_LOGGING_CATEGORY(lcControl)
