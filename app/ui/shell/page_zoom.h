#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

class QKeyEvent;
class QWheelEvent;

namespace tavrin {

// What a key press asks of the page zoom. Ctrl is required and Alt and the
// Windows key must be up; Num Lock does not matter. "=" and the plus key zoom
// in with or without Shift (Qt reports Shift+= as the plus key); the other
// keys, the keypad's included, do nothing while Shift is held.
enum class ZoomKey { none, zoomIn, zoomOut, reset };
ZoomKey zoomKeyFor(int key, Qt::KeyboardModifiers modifiers);

// Turns wheel movement into zoom steps: one step per notch (120 units of
// angle), so a classic wheel steps once per event while the small deltas of
// a touchpad add up first instead of racing through the range. A turn the
// other way starts counting afresh.
class WheelSteps {
public:
    // The whole notches `angleDelta` completes, positive away from the user.
    int take(int angleDelta);

private:
    int m_pending = 0;
};

// Enlarges or reduces the whole window like a web page, from 70 % to 160 % in
// steps of 10 %, with Ctrl and +, - or 0, or Ctrl and the wheel. One filter on
// the window sees every key press and wheel event before any item, so the keys
// work wherever the focus is and a list under the pointer does not scroll.
// The zoomed items (the page and the window's overlay, where popups, menus
// and tooltips live) are laid out at their parent's size divided by the scale
// and drawn scaled, so they fill the window exactly.
class PageZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QQuickItem *content READ content WRITE setContent NOTIFY itemsChanged)
    Q_PROPERTY(QQuickItem *overlay READ overlay WRITE setOverlay NOTIFY itemsChanged)
    Q_PROPERTY(int zoomPercent READ zoomPercent WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(qreal hairline READ hairline NOTIFY zoomChanged)
public:
    static constexpr int minimumPercent = 70;
    static constexpr int maximumPercent = 160;
    static constexpr int stepPercent = 10;
    static constexpr int defaultPercent = 100;

    using QObject::QObject;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    QQuickItem *content() const { return m_content; }
    void setContent(QQuickItem *item);
    QQuickItem *overlay() const { return m_overlay; }
    void setOverlay(QQuickItem *item);

    int zoomPercent() const { return m_percent; }
    // Clamped to the range; only a real change is announced.
    void setZoom(int percent);
    void zoomIn() { setZoom(m_percent + stepPercent); }
    void zoomOut() { setZoom(m_percent - stepPercent); }
    void resetZoom() { setZoom(defaultPercent); }
    // How thick, in the page's units, a divider must be to stay one screen
    // pixel or more: below 100 % a 1-unit line is drawn thinner and vanishes.
    qreal hairline() const { return std::max(1.0, qreal(defaultPercent) / m_percent); }

signals:
    void windowChanged();
    void itemsChanged();
    void zoomChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(const QKeyEvent &event);
    bool handleWheel(const QWheelEvent &event);
    void follow(QQuickItem *item);
    void fit(QQuickItem *item) const;
    void fitAll() const;

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_content;
    QPointer<QQuickItem> m_overlay;
    int m_percent = defaultPercent;
    WheelSteps m_wheel;
};

} // namespace tavrin
