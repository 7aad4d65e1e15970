/*
 * Out-of-line virtual destructors for the two abstract transport interfaces.
 */
#include "vtnhidtransport.h"

VTNHidConnection::~VTNHidConnection() = default;
VTNHidBackend::~VTNHidBackend() = default;
