/*
 * Defines the device logging categories; the channel category starts at warnings.
 */
#include "vtnlogging.h"

Q_LOGGING_CATEGORY(lcDevice, "vtn.device")
Q_LOGGING_CATEGORY(lcHidChannel, "vtn.device.channel", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHidBackend, "vtn.device.hid")
