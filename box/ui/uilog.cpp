/*
 * Defines the UI log category, which shows info messages and above by default.
 */
#include "box/ui/uilog.h"

Q_LOGGING_CATEGORY(lcUi, "korvath.ui", QtInfoMsg)
