#include "route_query_script.h"

namespace tavrin {

QString routeQueryScript()
{
    return QStringLiteral(R"ps($ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
function Find-EndpointRoutes([hashtable]$Constraints) {
    $query = @{ RemoteIPAddress = $env:VPN_ROUTE_ENDPOINT }
    foreach ($name in $Constraints.Keys) { $query[$name] = $Constraints[$name] }
    @(Find-NetRoute @query | Where-Object { $_.CimClass.CimClassName -eq 'MSFT_NetRoute' })
}
$routes = Find-EndpointRoutes @{}
if ($routes.Count -ne 1) { exit 7 }
$adapters = @(Get-NetAdapter -IncludeHidden | Where-Object { $_.InterfaceIndex -eq $routes[0].InterfaceIndex })
if ($adapters.Count -ne 1 -or $adapters[0].Status -ne 'Up') { exit 7 }
$adapter = $adapters[0]
if (-not $adapter.HardwareInterface) {
    if ([string]::IsNullOrEmpty($env:VPN_ROUTE_OWNED_TUN) -or -not ($adapter.Name -ceq $env:VPN_ROUTE_OWNED_TUN) -or
        [string]::IsNullOrEmpty($env:VPN_ROUTE_PHYSICAL_GUID)) { exit 7 }
    $physical = @(Get-NetAdapter -IncludeHidden | Where-Object {
        $_.Name -ceq $env:VPN_ROUTE_PHYSICAL_NAME -and [string]$_.InterfaceGuid -eq $env:VPN_ROUTE_PHYSICAL_GUID -and
        $_.HardwareInterface -and $_.Status -eq 'Up' })
    if ($physical.Count -ne 1) { exit 7 }
    $bound = Find-EndpointRoutes @{ InterfaceIndex = $physical[0].InterfaceIndex }
    if ($bound.Count -ne 1 -or $bound[0].InterfaceIndex -ne $physical[0].InterfaceIndex) { exit 7 }
    $adapter = $physical[0]
}
[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false
[Console]::Out.WriteLine((@{ Name = [string]$adapter.Name; Guid = [string]$adapter.InterfaceGuid } | ConvertTo-Json -Compress))
)ps");
}

} // namespace tavrin
