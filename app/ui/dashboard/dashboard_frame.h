#pragma once

#include <ui/shell/state_presenter.h>

#include <QString>
#include <QStringList>

namespace tavrin {

// What the dashboard's frame shows around its pages: the pages' names and
// icons, the header's automatic connection and refresh, and the question
// asked before a connection the user starts.
class DashboardFrame : public StatePresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList pageNames READ pageNames CONSTANT)
    Q_PROPERTY(QStringList pageIcons READ pageIcons CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString refreshTooltip READ refreshTooltip CONSTANT)
    Q_PROPERTY(QString automaticText READ automaticText CONSTANT)
    Q_PROPERTY(QString automaticTooltip READ automaticTooltip CONSTANT)
    Q_PROPERTY(bool automaticEnabled READ automaticEnabled NOTIFY changed)

    // The question before a connection the user starts; no title when the
    // mode changes nothing outside this app.
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString confirmAccept READ confirmAccept NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
public:
    using StatePresenter::StatePresenter;

    // Layout rules by the window's size.
    Q_INVOKABLE static bool isWide(double width);
    Q_INVOKABLE static double sidebarLogoSize(double sidebarHeight);

    static QStringList pageNames();
    // Material Icons ligatures, one a page.
    static QStringList pageIcons();
    bool refreshing() const;
    static QString refreshTooltip();
    static QString automaticText();
    static QString automaticTooltip();
    bool automaticEnabled() const;

    QString confirmTitle() const;
    QString confirmText() const;
    QString confirmAccept() const;
    static QString cancelText();
};

} // namespace tavrin
