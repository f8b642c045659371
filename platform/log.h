#pragma once

#include <QLoggingCategory>

// Diagnostic sink of the platform layer. Silent failures are still logged here at debug level.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcBus)
