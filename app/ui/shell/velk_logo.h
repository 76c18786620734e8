#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tavrin {

// The round Velk logo: a red disc with a white "V" under a dot, drawn at the
// item's size so it is sharp at every zoom, and clipped to the circle that
// fits the item. Screens hide it from screen readers; it carries no meaning.
class VelkLogo : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit VelkLogo(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;
    // Draws the logo into the unit square of `painter`, clipped to its disc;
    // also the tray icon's image.
    static void paintUnit(QPainter &painter);
};

} // namespace tavrin
