/*
 * Defines the push code's logging category, shown from info messages up.
 */
#include "box/push/pushlog.h"

Q_LOGGING_CATEGORY(lcPush, "korvath.notice", QtInfoMsg)
