/*
 * Redirects a function imported by name by overwriting pointers in the import tables of the
 * modules loaded at that moment. The constructor gathers the matching slots of all those modules,
 * hands out the old pointer, and only then starts writing, noting each slot with its former value.
 * The destructor and the failure path both give that record to Restore. A module loaded later
 * keeps its own imports.
 */
#include "support/ImportPatch.h"

#include "support/Win32Error.h"
#include "support/Win32Handles.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstring>

namespace {

std::vector<HMODULE> LoadedModules()
{
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0));
    if (!snapshot.valid())
        throw Win32Error("listing the modules");
    std::vector<HMODULE> modules;
    MODULEENTRY32W entry{};
    // Module32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more; more = Module32NextW(snapshot.get(), &entry))
        modules.push_back(entry.hModule);
    return modules;
}

template <typename T> T* At(HMODULE module, DWORD offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

// The import table slots of `module` that hold `function`, imported by name.
std::vector<void**> SlotsOf(HMODULE module, const std::string& function)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = At<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<void**> slots;
    if (imports.VirtualAddress == 0)
        return slots;
    for (const auto* dll = At<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); dll->Name; ++dll) {
        // Without the names' table the bound addresses tell nothing.
        if (dll->OriginalFirstThunk == 0)
            continue;
        const auto* name = At<const IMAGE_THUNK_DATA>(module, dll->OriginalFirstThunk);
        auto* slot = At<IMAGE_THUNK_DATA>(module, dll->FirstThunk);
        // The two tables run in parallel: entry n of the first names the function whose address
        // the loader put in entry n of the second. Both pointers must step together, also past
        // skipped entries; a zero entry ends the list.
        for (; name->u1.AddressOfData; ++name, ++slot) {
            // An import by ordinal carries a number here, not the offset of a name, so following
            // it would read a wrong address.
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            const auto* byName = At<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(name->u1.AddressOfData));
            if (function == reinterpret_cast<const char*>(byName->Name))
                slots.push_back(reinterpret_cast<void**>(&slot->u1.Function));
        }
    }
    return slots;
}

// False when the table cannot be made writable.
bool Write(void** slot, void* value)
{
    DWORD was = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was))
        return false;
    *slot = value;
    // VirtualProtect fails without a place for the old protection, so `was` serves as both input
    // and output.
    VirtualProtect(slot, sizeof *slot, was, &was);
    return true;
}

} // namespace

ImportPatch::ImportPatch(const std::string& function, void* replacement, void** original)
{
    std::vector<void**> found;
    for (HMODULE module : LoadedModules())
        for (void** slot : SlotsOf(module, function))
            found.push_back(slot);
    if (found.empty())
        throw Win32Error("no module imports " + function, ERROR_PROC_NOT_FOUND);
    *original = *found.front();
    for (void** slot : found) {
        void* const was = *slot;
        if (!Write(slot, replacement)) {
            // Built before Restore, whose own system calls can change the thread's last error.
            // Restore is called by hand because the destructor doesn't run when a constructor
            // throws.
            const Win32Error error("patching the import of " + function);
            Restore();
            throw error;
        }
        // Noted only once written, so Restore touches changed slots alone. Each keeps its own
        // former value, which may differ from the one in `original`.
        m_patched.emplace_back(slot, was);
    }
}

ImportPatch::~ImportPatch()
{
    Restore();
}

void ImportPatch::Restore()
{
    for (const auto& [slot, was] : m_patched)
        Write(slot, was);
    m_patched.clear();
}
