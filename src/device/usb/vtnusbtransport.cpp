/*
 * Out-of-line destructors give both seam interfaces one home for their vtables.
 */
#include "vtnusbtransport.h"

VTNUsbConnection::~VTNUsbConnection() = default;
VTNUsbBackend::~VTNUsbBackend() = default;
