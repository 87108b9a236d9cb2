#pragma once

#include <string>
#include <utility>
#include <vector>

// Calls between Windows' DLLs go through each caller's import table: while
// this object lives, every module loaded in this process that imports
// `function` (from whichever DLL) calls `replacement` instead, and the
// imports point back at what they held when it goes. As kernelbase's
// CreateFileA and CreateFileW both end in ntdll's NtCreateFile, a test sees
// every file open there whichever entry the code called.
//
// `original` receives what the imports pointed at before the first of them
// changes, so that a call on another thread finds it when the replacement
// forwards to it. Throws Win32Error when no module imports `function`, or a
// table cannot be written: a patch that takes hold nowhere would let a test
// pass without seeing a call.
class ImportPatch {
public:
    ImportPatch(const std::string& function, void* replacement, void** original);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

private:
    void Restore();

    std::vector<std::pair<void**, void*>> m_patched; // each slot with what it held
};
