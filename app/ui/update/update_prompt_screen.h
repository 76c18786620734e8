#pragma once

#include "pending_answer.h"
#include "software_update_offer.h"

#include <app_state/update/software_updates.h>
#include <app_state/update/update_prompt_schedule.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tavrin {

// The update prompt around the window's page: it checks after the first
// frame and hourly, and asks once per version whether to look at a newer
// release ("发现新版本"). Installed only where updates are supported. A yes
// emits openRequested with the release for the update dialog.
class UpdatePromptScreen : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tavrin::SoftwareUpdates *updates READ updates WRITE setUpdates NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The dialogs' fixed texts by name: title, notNow, view, close.
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
public:
    using QObject::QObject;
    ~UpdatePromptScreen() override;

    SoftwareUpdates *updates() const { return m_updates; }
    // Taken once, before the component completes.
    void setUpdates(SoftwareUpdates *updates) { m_updates = updates; }
    // The new-version dialog is waiting for an answer.
    bool asking() const { return m_answer.pending(); }
    // The asked release's version before its build number ("0.4.18").
    QString version() const;
    // Its notes, or the text that says it has none.
    QString notes() const;
    // A passing message (an offer that could not be opened), empty otherwise.
    const QString &message() const { return m_message; }
    static QVariantMap labels();

    // The first frame is on screen.
    Q_INVOKABLE void start();
    // The user's answer in the new-version dialog.
    Q_INVOKABLE void answer(bool view);

    // The schedule, once the component completed on a supported build.
    UpdatePromptSchedule *schedule() const { return m_schedule.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();
    // The user wants to see `offer`, which the prompt keeps.
    void openRequested(tavrin::SoftwareUpdateOffer *offer);

private:
    QCoro::Task<bool> ask(SoftwareUpdateRelease release);
    QCoro::Task<void> open(SoftwareUpdateRelease release);
    void showMessage(QString text);

    QPointer<SoftwareUpdates> m_updates;
    std::unique_ptr<UpdatePromptSchedule> m_schedule;
    std::optional<SoftwareUpdateRelease> m_asked;
    PendingAnswer m_answer;
    QString m_message;
    Subscription m_messageTimer;
};

} // namespace tavrin
