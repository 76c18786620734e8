#pragma once

#include "state_presenter.h"

#include <QString>

namespace tavrin {

// What the window reads of the client state around its pages: whether
// someone is signed in, which picks the page, and the client's one notice.
class WindowShell : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
public:
    using StatePresenter::StatePresenter;

    // False while no state is followed.
    bool signedIn() const;
    // Empty while there is no notice.
    QString notice() const;
};

} // namespace tavrin
