#include "box/core/applog.h"

// Debug lines are off unless QT_LOGGING_RULES turns them on ("korvath.*.debug=true").
Q_LOGGING_CATEGORY(lcApp, "korvath.app", QtInfoMsg)
