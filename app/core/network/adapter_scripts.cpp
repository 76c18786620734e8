#include "adapter_scripts.h"
#include "tun_adapter_name.h"

#include <stdexcept>

namespace tavrin {

QString adapterStatusScript(const QString &name)
{
    if (!isOwnTunAdapterName(name))
        throw std::logic_error("only an own TUN adapter name goes into a script");
    return QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                          "$ProgressPreference = 'SilentlyContinue'\n"
                          "$adapter = Get-NetAdapter -IncludeHidden -Name '%1' -ErrorAction SilentlyContinue\n"
                          "if ($null -eq $adapter) { 'missing' } elseif ($adapter.Status -eq 'Up') { 'up' } "
                          "else { 'down' }\n")
        .arg(name);
}

QString disableAdapterScript()
{
    return QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                          "$ProgressPreference = 'SilentlyContinue'\n"
                          "$name = $env:VPN_TUN_ADAPTER\n"
                          "$adapter = Get-NetAdapter -IncludeHidden -Name $name -ErrorAction SilentlyContinue\n"
                          "if ($null -ne $adapter -and $adapter.Status -eq 'Up') {\n"
                          "    $adapter | Disable-NetAdapter -Confirm:$false\n"
                          "    $adapter = Get-NetAdapter -IncludeHidden -Name $name -ErrorAction SilentlyContinue\n"
                          "    if ($null -ne $adapter -and $adapter.Status -eq 'Up') { exit 7 }\n"
                          "}\n"
                          "exit 0\n");
}

} // namespace tavrin
