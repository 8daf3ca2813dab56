#include "pages/widget_helpers.h"

#include <QWidget>

void center_over(QWidget& dialog, const QWidget& main) {
    // Centre at the size it will be shown at: a layout may need more than the stored size.
    dialog.ensurePolished();
    dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
    const int x = main.x() + (main.width() - dialog.width()) / 2;
    const int y = main.y() + (main.height() - dialog.height()) / 2;
    dialog.move(x, y);
}
