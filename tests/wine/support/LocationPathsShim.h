#pragma once

#include "support/ImportPatch.h"

// Windows answers CM_Get_DevNode_Registry_Property for CM_DRP_LOCATION_PATHS
// with the strings of the device property DEVPKEY_Device_LocationPaths;
// Wine's configuration manager answers no registry property at all
// (CR_FAILURE), while its device property store keeps that property. While
// this object lives, this process's calls of
// CM_Get_DevNode_Registry_PropertyW (the program makes no narrow call) for
// the location paths are answered from that property, as Windows answers
// them; every other property goes to Wine as before. Throws Win32Error when
// the function is not imported.
class LocationPathsShim {
public:
    LocationPathsShim();
    LocationPathsShim(const LocationPathsShim&) = delete;
    LocationPathsShim& operator=(const LocationPathsShim&) = delete;

private:
    ImportPatch m_patch;
};
