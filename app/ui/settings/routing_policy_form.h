#pragma once

#include <ui/shell/state_presenter.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;

// The routing lists dialog's state: the two list texts as the user edits
// them (filled from the policy in force when the state is given and at
// every opening), the save
// in flight and its failure. The dialog closes on `saved`.
class RoutingPolicyForm : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString domainText READ domainText WRITE setDomainText NOTIFY changed)
    Q_PROPERTY(QString ipText READ ipText WRITE setIpText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString domainLabel READ domainLabel CONSTANT)
    Q_PROPERTY(QString domainHint READ domainHint CONSTANT)
    Q_PROPERTY(QString ipLabel READ ipLabel CONSTANT)
    Q_PROPERTY(QString ipHint READ ipHint CONSTANT)
    Q_PROPERTY(QString restoreLabel READ restoreLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
public:
    explicit RoutingPolicyForm(QObject *parent = nullptr);

    const QString &domainText() const { return m_domainText; }
    void setDomainText(const QString &text);
    const QString &ipText() const { return m_ipText; }
    void setIpText(const QString &text);
    // Our own save, or any other write of the policy (a preset change).
    bool saving() const;
    // A save while another write runs would be dropped by the state, so
    // the button waits for it.
    bool canSave() const { return state() && !saving(); }
    const QString &error() const { return m_error; }
    QString saveLabel() const;

    static QString title();
    static QString note();
    static QString domainLabel();
    static QString domainHint();
    static QString ipLabel();
    static QString ipHint();
    static QString restoreLabel();
    static QString cancelLabel();

    // Fills the fields with the lists in force and clears the failure, as
    // the dialog opens; a save in flight keeps the user's text.
    Q_INVOKABLE void reload();
    // Puts the default lists in the fields; nothing is stored.
    Q_INVOKABLE void restoreDefaults();
    // Parses the two texts and stores them with the preset in force.
    Q_INVOKABLE void save();

signals:
    void saved();

private:
    QCoro::Task<void> store();

    QString m_domainText;
    QString m_ipText;
    bool m_saving = false;
    QString m_error;
};

} // namespace tavrin
