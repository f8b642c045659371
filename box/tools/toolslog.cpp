/*
 * Defines the tools' logging category; messages of info level and above are on by default.
 */
#include "box/tools/toolslog.h"

Q_LOGGING_CATEGORY(lcTools, "korvath.tools", QtInfoMsg)
