#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

// The texts of the pieces every screen shares, for QML: the application's
// title and the password visibility button.
class ShellLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString passwordLabel READ passwordLabel CONSTANT)
public:
    using QObject::QObject;

    // The window's title, also on its task entry, on every screen.
    static QString title();
    // What the visibility button names by default.
    static QString passwordLabel();
    // The button's tooltip: what pressing it does to the field `label`.
    Q_INVOKABLE static QString visibilityTooltip(bool revealed, const QString &label);
    // The Material Icons ligature: a crossed-out eye while the text shows.
    Q_INVOKABLE static QString visibilityIcon(bool revealed);
};

} // namespace tavrin
