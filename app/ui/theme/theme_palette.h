#pragma once

#include "theme_colors.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

// The theme the screens bind to: the user's theme mode (kept in memory, so
// every start follows the system again) and the colours it resolves to.
// The screens tell it the system's brightness through `systemDark`.
class ThemePalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY changed)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY changed)
    Q_PROPERTY(QColor mutedText READ mutedText NOTIFY changed)
    Q_PROPERTY(QColor passed READ passed NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
public:
    enum class Mode { system, light, dark };
    Q_ENUM(Mode)

    using QObject::QObject;

    Mode mode() const { return m_mode; }
    // Changing the mode or the system's brightness announces `changed`
    // only when something changed.
    void setMode(Mode mode);
    bool systemDark() const { return m_systemDark; }
    void setSystemDark(bool dark);
    // The brightness shown: the mode's, or the system's under `system`.
    bool dark() const { return m_mode == Mode::dark || (m_mode == Mode::system && m_systemDark); }

    // How strongly a control's state layer washes it in its content colour:
    // pressed 0.12 over keyboard focus 0.10 over hover 0.08, else 0.
    Q_INVOKABLE static double stateLayerOpacity(bool pressed, bool keyboardFocus, bool hovered);

    // The label of a mode on the settings page: "跟随系统", "浅色", "深色".
    Q_INVOKABLE static QString modeLabel(Mode mode);

    QColor primary() const { return colors().primary; }
    QColor onPrimary() const { return colors().onPrimary; }
    QColor surface() const { return colors().surface; }
    QColor onSurface() const { return colors().onSurface; }
    QColor surfaceContainerLow() const { return colors().surfaceContainerLow; }
    QColor outlineVariant() const { return colors().outlineVariant; }
    QColor error() const { return colors().error; }
    QColor onError() const { return colors().onError; }
    QColor errorContainer() const { return colors().errorContainer; }
    QColor onErrorContainer() const { return colors().onErrorContainer; }
    QColor mutedText() const { return colors().mutedText; }
    QColor passed() const { return colors().passed; }
    QColor scrim() const { return colors().scrim; }

signals:
    void changed();

private:
    const ThemeColors &colors() const { return themeColors(dark()); }

    Mode m_mode = Mode::system;
    bool m_systemDark = false;
};

} // namespace tavrin
