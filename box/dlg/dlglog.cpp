/*
 * Defines the dialogs' log category; debug messages stay off unless enabled.
 */
#include "box/dlg/dlglog.h"

Q_LOGGING_CATEGORY(lcDialog, "korvath.dlg", QtInfoMsg)
