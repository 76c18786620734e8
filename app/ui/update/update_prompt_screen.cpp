#include "update_prompt_screen.h"

#include "update_screen_texts.h"

#include <app_state/vpn_state.h>

#include <model/texts/update_texts.h>

namespace tavrin {

namespace {

// How long a passing message stays.
constexpr Milliseconds messageDuration{4000};

} // namespace

UpdatePromptScreen::~UpdatePromptScreen()
{
    // The schedule goes first, so the dialog's pending question, answered
    // below, resumes into a schedule that is gone and does nothing more.
    m_schedule.reset();
    m_answer.answer(false);
}

QString UpdatePromptScreen::version() const
{
    return m_asked ? m_asked->version().section(u'+', 0, 0) : QString();
}

QString UpdatePromptScreen::notes() const
{
    if (!m_asked)
        return {};
    return m_asked->notes().isEmpty() ? releaseWithoutNotesText() : m_asked->notes();
}

QVariantMap UpdatePromptScreen::labels()
{
    return {{QStringLiteral("title"), updateFoundText()},
            {QStringLiteral("notNow"), notNowText()},
            {QStringLiteral("view"), viewUpdateText()},
            {QStringLiteral("close"), closeUpdateText()}};
}

void UpdatePromptScreen::componentComplete()
{
    if (!m_updates || !m_updates->supported())
        return;
    SoftwareUpdates &updates = *m_updates;
    m_schedule = std::make_unique<UpdatePromptSchedule>(
        updates.clock(), updates.lifecycleBinding(),
        UpdatePromptSchedule::Operations{
            .check = [&updates] { return updates.client().check(); },
            .ask = [this](SoftwareUpdateRelease release) { return ask(std::move(release)); },
            .open = [this](SoftwareUpdateRelease release) { return open(std::move(release)); },
            .showMessage = [this](QString text) { showMessage(std::move(text)); },
            .escaped = [&updates](std::exception_ptr failure) { updates.state().showFailure(failure); },
        });
}

void UpdatePromptScreen::start()
{
    if (m_schedule)
        m_schedule->start();
}

QCoro::Task<bool> UpdatePromptScreen::ask(SoftwareUpdateRelease release)
{
    m_asked = std::move(release);
    QCoro::Task<bool> answered = m_answer.wait();
    emit changed();
    return answered;
}

void UpdatePromptScreen::answer(bool view)
{
    if (!m_answer.pending())
        return;
    m_asked.reset();
    m_answer.answer(view);
    emit changed();
}

QCoro::Task<void> UpdatePromptScreen::open(SoftwareUpdateRelease release)
{
    // A release whose validity ended while its dialog stood is no longer
    // worth a download; the failure makes it offered again.
    m_updates->client()._requireCurrent(release);
    emit openRequested(new SoftwareUpdateOffer(std::move(release), this));
    co_return;
}

void UpdatePromptScreen::showMessage(QString text)
{
    m_message = std::move(text);
    m_messageTimer = m_updates->clock().singleShot(messageDuration, [this] {
        m_message.clear();
        emit changed();
    });
    emit changed();
}

} // namespace tavrin
