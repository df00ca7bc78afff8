#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ferundo {

// Whether Windows here is Wine, which tells by an export of its own ntdll.
// Some of Windows' services work otherwise there (timers, consoles).
inline bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace ferundo
#endif
