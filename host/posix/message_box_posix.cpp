/*
 * Shows the text in a Qt dialog whose nested event loop holds the caller until dismissal.
 */
#include "message_box.h"

#include <model/texts/product_texts.h>

#include <QMessageBox>

namespace tavrin::host {

void showNativeMessageBox(MessageIcon icon, const QString &text, quintptr)
{
    QMessageBox box(icon == MessageIcon::error ? QMessageBox::Critical : QMessageBox::Information, productNameText(),
                    text, QMessageBox::Ok);
    // The owner id is ignored, so this hint keeps the box in front.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

} // namespace tavrin::host
