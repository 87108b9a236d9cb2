#pragma once

#include "support/ImportPatch.h"

#include <memory>
#include <vector>

// Windows answers CM_Get_DevNode_Registry_Property for CM_DRP_LOCATION_PATHS
// with the strings of the device property DEVPKEY_Device_LocationPaths;
// Wine's configuration manager answers no registry property at all
// (CR_FAILURE), while its device property store keeps that property. While
// this object lives, this process's calls of
// CM_Get_DevNode_Registry_PropertyA and ...W for the location paths are
// answered from that property, as Windows answers them; every other
// property goes to Wine as before. Throws Win32Error when neither function
// is imported.
class LocationPathsShim {
public:
    LocationPathsShim();
    LocationPathsShim(const LocationPathsShim&) = delete;
    LocationPathsShim& operator=(const LocationPathsShim&) = delete;

private:
    std::vector<std::unique_ptr<ImportPatch>> m_patches;
};
