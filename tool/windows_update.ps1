# Installs a downloaded client package on Windows, in two steps the client
# runs with Windows PowerShell 5.1 (no modules beyond Windows 10's own).
#
# Install (the client waits for it): checks the package's size and SHA-256,
# unpacks it into the staged folder beside the installation, checks that the
# client's files are there and prints "INSTALLED " and the SHA-256 of the new
# client executable. The running installation is never touched: its files
# are in use.
#
# Relaunch (the client waits only until it is ready): writes "READY" to the
# readiness file, waits for the client to exit, swaps the folders by rename
# (the running installation kept as the previous one), checks the installed
# digest, starts the new client and, if that exits with a failure at once,
# swaps back and starts the previous client.
#
# Every value comes from the arguments or from the environment the client
# sets: TAVRIN_UPDATE_INSTALL_FOLDER, TAVRIN_UPDATE_STAGED_FOLDER,
# TAVRIN_UPDATE_PREVIOUS_FOLDER and TAVRIN_UPDATE_FILES (file names split by
# "|", the client executable first).

param(
    [Parameter(Mandatory = $true)][ValidateSet('Install', 'Relaunch')][string]$Action,
    [Parameter(Mandatory = $true)][string]$Release,
    [Parameter(Mandatory = $true)][ValidatePattern('^[0-9a-f]{64}$')][string]$Digest,
    [string]$ArchivePath,
    [long]$ArchiveSize,
    [int]$ParentId,
    [string]$ReadyPath
)

Set-StrictMode -Version 3
$ErrorActionPreference = 'Stop'

# A client that exits with a failure within this time counts as one that
# cannot start.
$StartCheckMilliseconds = 10000
# The client exits as soon as it read READY; one still running after this is
# stuck, and its installation is left as it is.
$ParentExitMilliseconds = 60000
# Files of the exited client and its core may stay locked for a moment.
$RenameAttempts = 50

$Installed = $env:TAVRIN_UPDATE_INSTALL_FOLDER
$Staged = $env:TAVRIN_UPDATE_STAGED_FOLDER
$Previous = $env:TAVRIN_UPDATE_PREVIOUS_FOLDER
$Files = @($env:TAVRIN_UPDATE_FILES -split '\|' | Where-Object { $_ })
if (-not $Installed -or -not $Staged -or -not $Previous -or $Files.Count -eq 0) {
    throw 'The client did not name the folders and files of the update.'
}
$ClientFile = $Files[0]

function Get-Sha256([string]$Path) {
    (Get-FileHash -LiteralPath $Path -Algorithm SHA256).Hash.ToLowerInvariant()
}

function Remove-Folder([string]$Path) {
    if (Test-Path -LiteralPath $Path) {
        Remove-Item -LiteralPath $Path -Recurse -Force
    }
}

function Move-Folder([string]$From, [string]$To) {
    for ($attempt = 1; ; $attempt++) {
        try {
            [System.IO.Directory]::Move($From, $To)
            return
        } catch {
            if ($attempt -ge $RenameAttempts) { throw }
            Start-Sleep -Milliseconds 200
        }
    }
}

function Install-Package {
    $archive = Get-Item -LiteralPath $ArchivePath
    if ($archive.Length -ne $ArchiveSize) { throw 'The package has the wrong size.' }
    if ((Get-Sha256 $ArchivePath) -ne $Digest) { throw 'The package has the wrong digest.' }
    Remove-Folder $Staged
    Add-Type -AssemblyName System.IO.Compression.FileSystem
    # Refuses entries that would land outside the folder.
    [System.IO.Compression.ZipFile]::ExtractToDirectory($ArchivePath, $Staged)
    foreach ($file in $Files) {
        if (-not (Test-Path -LiteralPath (Join-Path $Staged $file) -PathType Leaf)) {
            throw "The package has no $file."
        }
    }
    [Console]::Out.WriteLine('INSTALLED ' + (Get-Sha256 (Join-Path $Staged $ClientFile)))
}

# Starts the client of the installed folder; true when it is still running
# after the start check, or ended without a failure.
function Start-Client {
    $client = Start-Process -FilePath (Join-Path $Installed $ClientFile) -WorkingDirectory $Installed -PassThru
    # Without the handle taken now, ExitCode stays empty after the exit.
    [void]$client.Handle
    if (-not $client.WaitForExit($StartCheckMilliseconds)) { return $true }
    return $client.ExitCode -eq 0
}

function Restore-Previous {
    Move-Folder $Installed $Staged
    Move-Folder $Previous $Installed
    [void](Start-Client)
}

function Invoke-Relaunch {
    # Held before the client is told it may exit, so the id cannot name
    # another process by then.
    $parent = Get-Process -Id $ParentId -ErrorAction SilentlyContinue
    [System.IO.File]::WriteAllText($ReadyPath, 'READY')
    if ($parent -and -not $parent.WaitForExit($ParentExitMilliseconds)) { throw 'The client did not exit.' }

    try {
        if ((Get-Sha256 (Join-Path $Staged $ClientFile)) -ne $Digest) { throw 'The staged client is not the installed one.' }
        Remove-Folder $Previous
        Move-Folder $Installed $Previous
        try {
            Move-Folder $Staged $Installed
        } catch {
            Move-Folder $Previous $Installed
            throw
        }
    } catch {
        # Nothing was swapped: the client that just exited comes back.
        [void](Start-Client)
        throw
    }
    if (-not (Start-Client)) { Restore-Previous }
}

try {
    if ($Action -eq 'Install') { Install-Package } else { Invoke-Relaunch }
    exit 0
} catch {
    # Standard error only, and only while the client reads it: after its
    # exit the pipe is closed and writing fails.
    try { [Console]::Error.WriteLine($_.ToString()) } catch { }
    exit 1
}
