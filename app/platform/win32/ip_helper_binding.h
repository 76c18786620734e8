#pragma once

// Plain Win32 C++ (no Qt), cross-compiled and run under Wine by
// scripts/check-win32.

#include "system_library.h"

#include <platform/ip_helper_table.h>

#include <windows.h>

namespace tavrin::platform {

using LocalAllocFunction = HLOCAL(WINAPI *)(UINT, SIZE_T);
using LocalFreeFunction = HLOCAL(WINAPI *)(HLOCAL);
// The IP Helper signatures, with the structures as opaque blocks.
using AliasToLuidFunction = DWORD(WINAPI *)(const WCHAR *, void *);
using IfEntry2ExFunction = DWORD(WINAPI *)(DWORD, void *);
using IpInterfaceEntryFunction = DWORD(WINAPI *)(void *);
using BestInterfaceExFunction = DWORD(WINAPI *)(void *, DWORD *);

// The table filled from kernel32 and iphlpapi. Every function is looked up
// by name, so a system without one of them leaves its row empty (answered as
// none) instead of failing to load the client. The libraries stay loaded for
// as long as the table that points into them.
struct IpHelperBinding {
    SystemLibrary kernel32{L"kernel32.dll"};
    SystemLibrary iphlpapi{L"iphlpapi.dll"};
    IpHelperTable table;

    IpHelperBinding()
    {
        if (!kernel32 || !iphlpapi)
            return;
        if (const auto allocate = kernel32.find<LocalAllocFunction>("LocalAlloc"))
            table.localAlloc = [allocate](std::uint32_t flags, std::size_t bytes) -> void * {
                return allocate(flags, bytes);
            };
        if (const auto release = kernel32.find<LocalFreeFunction>("LocalFree"))
            table.localFree = [release](void *block) { release(block); };
        if (const auto aliasToLuid = iphlpapi.find<AliasToLuidFunction>("ConvertInterfaceAliasToLuid"))
            table.convertInterfaceAliasToLuid = [aliasToLuid](const char16_t *alias, void *luid) -> std::uint32_t {
                return aliasToLuid(reinterpret_cast<const WCHAR *>(alias), luid);
            };
        if (const auto ifEntry = iphlpapi.find<IfEntry2ExFunction>("GetIfEntry2Ex"))
            table.getIfEntry2Ex = [ifEntry](std::uint32_t level, void *row) -> std::uint32_t {
                return ifEntry(level, row);
            };
        if (const auto ipEntry = iphlpapi.find<IpInterfaceEntryFunction>("GetIpInterfaceEntry"))
            table.getIpInterfaceEntry = [ipEntry](void *row) -> std::uint32_t { return ipEntry(row); };
        if (const auto best = iphlpapi.find<BestInterfaceExFunction>("GetBestInterfaceEx"))
            table.getBestInterfaceEx = [best](void *address, void *index) -> std::uint32_t {
                return best(address, static_cast<DWORD *>(index));
            };
    }
};

} // namespace tavrin::platform
