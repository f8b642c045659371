/*
 * Defines the controls' logging category, which logs info and above by default.
 */
#include "box/control/controllog.h"

Q_LOGGING_CATEGORY(lcControl, "korvath.control", QtInfoMsg)
