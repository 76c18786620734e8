/*
 * Draws the logo from vector shapes in a square of side 1, so a caller sets its size by scaling
 * the painter first. paint() centres the largest square that fits the item and leaves the drawing
 * to paintUnit(). There the gradient, ring, letter and dot are laid over one another in that
 * order.
 */
#include "velk_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace tavrin {

namespace {

// The brand's red, lit from the upper left.
const QColor lightRed(0xD2, 0x33, 0x4F);
const QColor deepRed(0x7A, 0x0A, 0x22);

} // namespace

VelkLogo::VelkLogo(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void VelkLogo::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Moved before scaling, so the offset counts in item pixels: an item of 200 by 100 gets a
    // square of 100 starting at x 50.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side, side);
    paintUnit(*painter);
}

void VelkLogo::paintUnit(QPainter &painter)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, 1, 1));
    // The gradient below fills the whole square; this clip makes it round. The clip, pen and brush
    // stay set on the painter afterwards.
    painter.setClipPath(disc);

    QRadialGradient light(QPointF(0.32, 0.28), 0.9);
    light.setColorAt(0, lightRed);
    light.setColorAt(1, deepRed);
    painter.fillRect(QRectF(0, 0, 1, 1), light);

    // Pen widths scale as well: 0.03 is 3 pixels at a side of 100.
    QPen ring(QColor(255, 255, 255, 70), 0.03);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));

    QPen stroke(Qt::white, 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(stroke);
    const QPointF letter[] = {{0.31, 0.40}, {0.50, 0.73}, {0.69, 0.40}};
    painter.drawPolyline(letter, 3);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(0.50, 0.27), 0.065, 0.065);
}

} // namespace tavrin
