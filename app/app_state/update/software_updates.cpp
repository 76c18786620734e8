#include "software_updates.h"

#include <storage/client_directory.h>

#include <QCoreApplication>

namespace tavrin {

SoftwareUpdates::SoftwareUpdates(SoftwareUpdateDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.storageDirectory)
        m_dependencies.storageDirectory = clientStorageDirectory;
    if (!m_dependencies.requiredExit)
        m_dependencies.requiredExit = [] { QCoreApplication::exit(0); };
}

bool SoftwareUpdates::supported() const
{
    return m_dependencies.client && m_dependencies.state && m_dependencies.client->supported();
}

QString SoftwareUpdates::currentVersion() const
{
    return m_dependencies.client ? m_dependencies.client->currentVersion() : runningClientVersion();
}

LifecycleBinding *SoftwareUpdates::lifecycleBinding() const
{
    return m_dependencies.lifecycleBinding ? m_dependencies.lifecycleBinding() : nullptr;
}

QCoro::Task<QString> SoftwareUpdates::storageDirectory() const
{
    return m_dependencies.storageDirectory();
}

QCoro::Task<WindowsUpdateInstallation> SoftwareUpdates::install(DownloadedSoftwareUpdate update) const
{
    return m_dependencies.client->installWindows(std::move(update), m_dependencies.installEnvironment);
}

void SoftwareUpdates::requireExit() const
{
    m_dependencies.requiredExit();
}

} // namespace tavrin
