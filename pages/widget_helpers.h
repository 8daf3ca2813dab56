// Small helpers for the pages' widgets and dialogs.
#pragma once

class QWidget;

// Places `dialog` centred over `main` (cut to whole pixels), at the size it will be shown at.
void center_over(QWidget& dialog, const QWidget& main);
