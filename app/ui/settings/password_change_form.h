#pragma once

#include <ui/shell/state_presenter.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

class VpnState;

// The password dialog's state: the local checks, the change in flight, the
// failure shown in place and which fields show their text. The dialog closes
// on `succeeded`; a form destroyed before the change ends hears nothing more.
// The dialog keeps one form and resets it whenever it opens.
class PasswordChangeForm : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool currentShown READ currentShown NOTIFY changed)
    Q_PROPERTY(bool nextShown READ nextShown NOTIFY changed)
    Q_PROPERTY(bool confirmationShown READ confirmationShown NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString currentLabel READ currentLabel CONSTANT)
    Q_PROPERTY(QString nextLabel READ nextLabel CONSTANT)
    Q_PROPERTY(QString confirmationLabel READ confirmationLabel CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
public:
    // Capitalised: QML reaches enum keys only by upper-case names.
    enum class Field { Current, Next, Confirmation };
    Q_ENUM(Field)

    using StatePresenter::StatePresenter;

    bool saving() const { return m_saving; }
    const QString &error() const { return m_error; }
    QString saveLabel() const;
    bool currentShown() const { return m_shown[0]; }
    bool nextShown() const { return m_shown[1]; }
    bool confirmationShown() const { return m_shown[2]; }

    static QString title();
    static QString currentLabel();
    static QString nextLabel();
    static QString confirmationLabel();
    static QString note();
    static QString cancelLabel();

    // The first local objection to the input, in the order the user reads
    // them; empty when the change may be sent. Nothing is trimmed: spaces
    // are part of a password.
    static QString objection(const QString &current, const QString &next, const QString &confirmation);

    // A fresh start for the next opening: no failure, every text hidden.
    // A change in flight keeps its state.
    Q_INVOKABLE void reset();
    // Shows or hides the text of one field.
    Q_INVOKABLE void toggleShown(tavrin::PasswordChangeForm::Field field);
    // Checks the input and, when it passes, sends the change; does nothing
    // while a change is in flight.
    Q_INVOKABLE void submit(const QString &current, const QString &next, const QString &confirmation);

signals:
    void succeeded();

private:
    QCoro::Task<void> change(QString current, QString next);

    bool m_saving = false;
    QString m_error;
    bool m_shown[3] = {false, false, false};
};

} // namespace tavrin
