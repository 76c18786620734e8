/*
 * Presents an update flow to QML: properties read through to the flow, buttons start its
 * coroutines, and a yes/no confirmation is bridged back into it. The flow exists only once
 * componentComplete() has run on a supported build, so getters that read it fall back to empty,
 * false or 0. One signal, changed, announces both the tile's own changes and the flow's. While
 * installing, the flow asks through askToInstall() and waits until confirm() or the destructor
 * answers.
 */
#include "update_tile_screen.h"

#include "update_screen_texts.h"

#include <app_state/vpn_state.h>

#include <support/detached.h>

namespace tavrin {

UpdateTileScreen::~UpdateTileScreen()
{
    // The flow goes first (cancelling its download), so a confirmation
    // answered below resumes into a tile that is gone.
    m_flow.reset();
    m_confirmation.answer(false);
}

void UpdateTileScreen::componentComplete()
{
    // What the tile shows was read before its inputs were set.
    emit changed();
    if (!supported())
        return;
    // The offered release is read once, here; a later change of the offer does not reach the flow.
    std::optional<SoftwareUpdateRelease> release;
    if (m_offer)
        release = m_offer->release();
    m_flow = std::make_unique<UpdateTileFlow>(*m_updates, std::move(release),
                                              [this](QString version) { return askToInstall(std::move(version)); });
    QObject::connect(m_flow.get(), &UpdateTileFlow::changed, this, &UpdateTileScreen::changed);
    // The first signal went out before the flow existed, so the bindings have to read again.
    emit changed();
}

bool UpdateTileScreen::supported() const
{
    return m_updates && m_updates->supported();
}

QString UpdateTileScreen::currentVersion() const
{
    return currentVersionText(m_updates ? m_updates->currentVersion() : QString());
}

QString UpdateTileScreen::statusText() const
{
    return m_flow ? m_flow->statusText().value_or(QString()) : QString();
}

QString UpdateTileScreen::notes() const
{
    return m_flow && m_flow->release() ? m_flow->release()->notes() : QString();
}

bool UpdateTileScreen::progressVisible() const
{
    return m_flow && m_flow->progress().has_value();
}

double UpdateTileScreen::progress() const
{
    return m_flow ? m_flow->progress().value_or(0.0) : 0.0;
}

bool UpdateTileScreen::busy() const
{
    return m_flow && m_flow->busy();
}

bool UpdateTileScreen::downloadVisible() const
{
    // Never true together with installVisible(): once a package is downloaded, this button gives
    // way to that one.
    return m_flow && m_flow->release() && !m_flow->downloaded();
}

bool UpdateTileScreen::installVisible() const
{
    return m_flow && m_flow->downloaded();
}

QString UpdateTileScreen::confirmationTitle() const
{
    return m_confirmedVersion ? installTitleText(*m_confirmedVersion) : QString();
}

QVariantMap UpdateTileScreen::labels()
{
    return {{QStringLiteral("title"), softwareUpdateTitleText()},
            {QStringLiteral("check"), checkUpdateText()},
            {QStringLiteral("download"), downloadUpdateText()},
            {QStringLiteral("install"), installUpdateText()},
            {QStringLiteral("elsewhere"), updateElsewhereText()},
            {QStringLiteral("confirmation"), installRestartsText()},
            {QStringLiteral("later"), laterText()},
            {QStringLiteral("installAndRestart"), installAndRestartText()}};
}

// Runs an action of the flow without anyone awaiting it. The failure handler captures the updates
// pointer rather than the tile, because the action can end after the tile is gone. That QPointer
// turns null with its object, and the failure is then dropped.
void UpdateTileScreen::start(QCoro::Task<void> action)
{
    // The flow shows its own failures; what escapes it is the state's.
    runDetached(std::move(action), [updates = m_updates](std::exception_ptr failure) {
        if (updates)
            updates->state().showFailure(failure);
    });
}

void UpdateTileScreen::check()
{
    if (m_flow && !m_flow->busy())
        start(m_flow->_check());
}

void UpdateTileScreen::download()
{
    // downloadVisible() also proves that the flow and its release exist, which the dereferences
    // below rely on.
    if (downloadVisible() && !m_flow->busy())
        start(m_flow->_download(*m_flow->release()));
}

void UpdateTileScreen::install()
{
    // An open confirmation blocks a second install, so one question at a time waits for its
    // answer.
    if (installVisible() && !m_flow->busy() && !confirming())
        start(m_flow->_install(*m_flow->downloaded()));
}

QCoro::Task<bool> UpdateTileScreen::askToInstall(QString version)
{
    m_confirmedVersion = std::move(version);
    // The wait begins before the signal, because confirming() reads m_confirmation when the
    // bindings run again.
    QCoro::Task<bool> answered = m_confirmation.wait();
    emit changed();
    return answered;
}

void UpdateTileScreen::confirm(bool install)
{
    if (!m_confirmation.pending())
        return;
    // Cleared before answering: the answer can resume the waiting flow at once, and a version set
    // from there would be wiped if this came later.
    m_confirmedVersion.reset();
    m_confirmation.answer(install);
    emit changed();
}

} // namespace tavrin
