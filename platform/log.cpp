#include "platform/log.h"

// Debug lines are off unless QT_LOGGING_RULES turns them on ("korvath.*.debug=true").
Q_LOGGING_CATEGORY(lcPlatform, "korvath.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBus, "korvath.bus", QtInfoMsg)
