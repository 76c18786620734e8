/*
 * Derives the tray's tip and icon from the followed state, reading it anew on each call, and lists
 * a menu that does not depend on it. connected() decides both the tip's form and the icon's
 * colours, and with no state followed it is false, so the tip is the bare product name and the
 * icon grey.
 */
#include "tray_presenter.h"

#include "shell_texts.h"
#include "velk_logo.h"

#include <app_state/vpn_state.h>
#include <model/texts/product_texts.h>
#include <ui/dashboard/dashboard_texts.h>
#include <ui/text/connection_status_text.h>
#include <ui/text/connection_texts.h>

#include <QPainter>

namespace tavrin {

QString TrayPresenter::toolTip() const
{
    if (!state())
        return productNameText();
    const ConnectionState &connection = state()->connection();
    // Connected but without an active node falls through to the phase text, so the node is read
    // only when there is one.
    if (connected() && connection.activeNode())
        return trayTipText(productNameText(), connectedText() + u' ' + connection.activeNode()->name);
    return trayTipText(productNameText(), phaseStatusText(connection.phase()));
}

bool TrayPresenter::connected() const
{
    return state() && state()->connection().phase() == ConnectionPhase::connected;
}

QImage TrayPresenter::iconImage(int side) const
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter's own scope ends the painting before the pixels are read and rewritten
        // below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side, side);
        VelkLogo::paintUnit(painter);
    }
    if (connected())
        return image;
    // The same shape in greys, so that the icon still reads as the client's.
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // The pixels are premultiplied, so no channel exceeds alpha. Their weighted average
            // cannot either, which keeps the grey pixel valid, and keeping alpha preserves the
            // smooth edge.
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

QList<TrayMenuEntry> TrayPresenter::menuEntries()
{
    // At least three names are needed here, in the order connection, usage, settings. The page
    // values below are the names TrayNavigation::answer() knows, so the two have to change
    // together.
    const QStringList pages = pageNamesText();
    return {
        {.id = openWindowId, .text = openMainWindowText(), .isDefault = true},
        {},
        {.id = connectionPageId, .text = pages.at(0), .page = QStringLiteral("connection")},
        {.id = usagePageId, .text = pages.at(1), .page = QStringLiteral("usage")},
        {.id = settingsPageId, .text = pages.at(2), .page = QStringLiteral("settings")},
        {},
        {.id = disconnectAndQuitId, .text = disconnectAndQuitText()},
    };
}

} // namespace tavrin
