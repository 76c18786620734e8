#include "page_zoom.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>

namespace tavrin {

namespace {

constexpr int notch = 120;

} // namespace

ZoomKey zoomKeyFor(int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return ZoomKey::none;
    const bool keypad = modifiers & Qt::KeypadModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // "=" and the plus key of the main block zoom in with Shift too: Shift
    // turns "=" into "+" on many layouts, and the user means the same key.
    if (!keypad && (key == Qt::Key_Equal || key == Qt::Key_Plus))
        return ZoomKey::zoomIn;
    if (shift)
        return ZoomKey::none;
    switch (key) {
    case Qt::Key_Plus:
        return ZoomKey::zoomIn;
    case Qt::Key_Minus:
        return ZoomKey::zoomOut;
    case Qt::Key_0:
        return ZoomKey::reset;
    default:
        return ZoomKey::none;
    }
}

int WheelSteps::take(int angleDelta)
{
    if ((angleDelta > 0 && m_pending < 0) || (angleDelta < 0 && m_pending > 0))
        m_pending = 0;
    m_pending += angleDelta;
    const int steps = m_pending / notch;
    m_pending -= steps * notch;
    return steps;
}

void PageZoom::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    emit windowChanged();
}

void PageZoom::setContent(QQuickItem *item)
{
    m_content = item;
    follow(item);
    emit itemsChanged();
}

void PageZoom::setOverlay(QQuickItem *item)
{
    m_overlay = item;
    follow(item);
    emit itemsChanged();
}

void PageZoom::setZoom(int percent)
{
    percent = std::clamp(percent, minimumPercent, maximumPercent);
    if (percent == m_percent)
        return;
    m_percent = percent;
    fitAll();
    emit zoomChanged();
}

bool PageZoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::KeyPress)
            return handleKey(static_cast<const QKeyEvent &>(*event));
        if (event->type() == QEvent::Wheel)
            return handleWheel(static_cast<const QWheelEvent &>(*event));
    }
    return QObject::eventFilter(watched, event);
}

bool PageZoom::handleKey(const QKeyEvent &event)
{
    switch (zoomKeyFor(event.key(), event.modifiers())) {
    case ZoomKey::none:
        return false;
    case ZoomKey::zoomIn:
        zoomIn();
        return true;
    case ZoomKey::zoomOut:
        zoomOut();
        return true;
    case ZoomKey::reset:
        resetZoom();
        return true;
    }
    return false;
}

bool PageZoom::handleWheel(const QWheelEvent &event)
{
    const int vertical = event.angleDelta().y();
    if (vertical == 0 || !(event.modifiers() & Qt::ControlModifier))
        return false;
    // Every Ctrl+wheel event is taken, also those that complete no notch
    // yet, so the view under the pointer never scrolls in between.
    setZoom(m_percent + stepPercent * m_wheel.take(vertical));
    return true;
}

// Keeps `item` fitted when its parent resizes, and when something else (the
// overlay sizes itself to the window) gives it another size.
void PageZoom::follow(QQuickItem *item)
{
    if (!item || !item->parentItem())
        return;
    const auto refit = [this, fitted = QPointer<QQuickItem>(item)] { fit(fitted); };
    for (QQuickItem *watched : {item, item->parentItem()}) {
        connect(watched, &QQuickItem::widthChanged, this, refit);
        connect(watched, &QQuickItem::heightChanged, this, refit);
    }
    fit(item);
}

void PageZoom::fit(QQuickItem *item) const
{
    if (!item || !item->parentItem())
        return;
    const qreal scale = m_percent / 100.0;
    item->setTransformOrigin(QQuickItem::TopLeft);
    item->setScale(scale);
    item->setSize(item->parentItem()->size() / scale);
}

void PageZoom::fitAll() const
{
    fit(m_content);
    fit(m_overlay);
}

} // namespace tavrin
