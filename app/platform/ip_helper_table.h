#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavrin::platform {

// The native functions the adapter and route inspection calls, one row each.
// The Windows binding fills the rows from kernel32 and iphlpapi; tests fill
// them with fakes. An empty row is a function the system does not export.
// Blocks are raw byte buffers laid out as the Windows x64 structures.
struct IpHelperTable {
    // LocalAlloc(flags, bytes): a block, or null when out of memory.
    std::function<void *(std::uint32_t flags, std::size_t bytes)> localAlloc;
    // LocalFree(block).
    std::function<void(void *block)> localFree;
    // ConvertInterfaceAliasToLuid(NUL-terminated UTF-16 alias, 8-byte LUID block).
    std::function<std::uint32_t(const char16_t *alias, void *luid)> convertInterfaceAliasToLuid;
    // GetIfEntry2Ex(level, MIB_IF_ROW2 block).
    std::function<std::uint32_t(std::uint32_t level, void *interfaceRow)> getIfEntry2Ex;
    // GetIpInterfaceEntry(MIB_IPINTERFACE_ROW block).
    std::function<std::uint32_t(void *ipInterfaceRow)> getIpInterfaceEntry;
    // GetBestInterfaceEx(socket address block, 32-bit index block).
    std::function<std::uint32_t(void *socketAddress, void *interfaceIndex)> getBestInterfaceEx;
};

// The Windows x64 layouts; only these fields are read or written.
namespace ip_helper_layout {
inline constexpr std::size_t luidBytes = 8;

inline constexpr std::size_t interfaceRowBytes = 1352; // MIB_IF_ROW2
inline constexpr std::size_t interfaceRowLuid = 0;
inline constexpr std::size_t interfaceRowIndex = 8;
inline constexpr std::size_t interfaceRowGuid = 12;
inline constexpr std::size_t interfaceRowAlias = 28;
inline constexpr std::size_t interfaceRowAliasUnits = 257;
inline constexpr std::size_t interfaceRowStatusFlags = 1152; // bit 0: hardware interface
inline constexpr std::size_t interfaceRowOperStatus = 1156;

inline constexpr std::size_t ipInterfaceRowBytes = 168; // MIB_IPINTERFACE_ROW
inline constexpr std::size_t ipInterfaceRowFamily = 0;
inline constexpr std::size_t ipInterfaceRowLuid = 8;
inline constexpr std::size_t ipInterfaceRowIndex = 16;
inline constexpr std::size_t ipInterfaceRowForwarding = 41;
inline constexpr std::size_t ipInterfaceRowWeakHostSend = 42;

inline constexpr std::size_t socketAddressBytes = 28; // SOCKADDR_INET
inline constexpr std::size_t socketAddressIpv4 = 4;
inline constexpr std::size_t socketAddressIpv6 = 8;

inline constexpr std::uint16_t familyIpv4 = 2;
inline constexpr std::uint16_t familyIpv6 = 23;
inline constexpr std::uint32_t zeroInitialised = 0x40;     // LMEM_ZEROINIT, fixed memory
inline constexpr std::uint32_t entryWithoutStatistics = 2; // MibIfEntryNormalWithoutStatistics
inline constexpr std::uint32_t operStatusUp = 1;
} // namespace ip_helper_layout

// Result codes the inspection tells apart.
namespace ip_helper_result {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t fileNotFound = 2;
inline constexpr std::uint32_t invalidParameter = 87;
inline constexpr std::uint32_t notFound = 1168;
inline constexpr std::uint32_t networkUnreachable = 1231;
} // namespace ip_helper_result

} // namespace tavrin::platform
