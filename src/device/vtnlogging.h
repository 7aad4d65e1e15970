/*
 * Declares the device logging categories so any file can log to them.
 */
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevice)
Q_DECLARE_LOGGING_CATEGORY(lcHidChannel)
Q_DECLARE_LOGGING_CATEGORY(lcHidBackend)
