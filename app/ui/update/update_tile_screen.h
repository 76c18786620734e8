#pragma once

#include "pending_answer.h"
#include "software_update_offer.h"

#include <app_state/update/software_updates.h>
#include <app_state/update/update_tile_flow.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tavrin {

// The update tile ("软件更新") on the settings page and in the update
// dialog: the running version, the status, the release notes, the download's
// bar and the buttons, and the install confirmation it asks for. Removing
// the tile cancels a running download.
class UpdateTileScreen : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tavrin::SoftwareUpdates *updates READ updates WRITE setUpdates NOTIFY changed)
    Q_PROPERTY(tavrin::SoftwareUpdateOffer *offer READ offer WRITE setOffer NOTIFY changed)
    Q_PROPERTY(bool supported READ supported NOTIFY changed)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool downloadVisible READ downloadVisible NOTIFY changed)
    Q_PROPERTY(bool installVisible READ installVisible NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    // The fixed texts by name: title, check, download, install, elsewhere,
    // confirmation, later, installAndRestart.
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
public:
    using QObject::QObject;
    ~UpdateTileScreen() override;

    SoftwareUpdates *updates() const { return m_updates; }
    // Both taken once, before the component completes.
    void setUpdates(SoftwareUpdates *updates) { m_updates = updates; }
    SoftwareUpdateOffer *offer() const { return m_offer; }
    void setOffer(SoftwareUpdateOffer *offer) { m_offer = offer; }

    bool supported() const;
    // "当前版本 " and the running version.
    QString currentVersion() const;
    // Empty without a status.
    QString statusText() const;
    // The known release's notes; empty without a release.
    QString notes() const;
    bool progressVisible() const;
    // Between 0 and 1; 0 without a bar.
    double progress() const;
    bool busy() const;
    // A release is known and nothing is downloaded.
    bool downloadVisible() const;
    // A package is downloaded.
    bool installVisible() const;
    // The install confirmation is waiting for an answer.
    bool confirming() const { return m_confirmation.pending(); }
    // "安装 " and the version being confirmed; empty otherwise.
    QString confirmationTitle() const;
    static QVariantMap labels();

    Q_INVOKABLE void check();
    Q_INVOKABLE void download();
    Q_INVOKABLE void install();
    // The user's answer in the install confirmation.
    Q_INVOKABLE void confirm(bool install);

    // The tile's flow, once the component completed on a supported build.
    UpdateTileFlow *flow() const { return m_flow.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    QCoro::Task<bool> askToInstall(QString version);
    void start(QCoro::Task<void> action);

    QPointer<SoftwareUpdates> m_updates;
    QPointer<SoftwareUpdateOffer> m_offer;
    std::unique_ptr<UpdateTileFlow> m_flow;
    std::optional<QString> m_confirmedVersion;
    PendingAnswer m_confirmation;
};

} // namespace tavrin
