#pragma once

#include <QLoggingCategory>

// Diagnostic sink of box start-up. Silent failures are still logged here at debug level.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
