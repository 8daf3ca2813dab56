// Small helpers for the pages' widgets and dialogs.
#pragma once

class QWidget;

// Places `dialog` centred over `main` (cut to whole pixels), at the size it will be shown at.
void center_over(QWidget& dialog, const QWidget& main);

// The width `widget` needs to show its own text whole, on one line, at its font and style: a
// label's text, a button's, check box's or radio button's caption, the longest entry of a combo
// box that cannot be edited. 0 for a widget without such a text (a label that wraps, a rich
// text, an editable box, any other widget), which never counts as cut off.
int text_width_needed(const QWidget& widget);

// Widens every widget at or under `root` whose width the form sets by hand (a minimum or a
// maximum width) and whose text needs more than its least width: its least width (and its
// greatest, where that is less) becomes the width its text needs. A widget widened before gets
// its designed widths back once its text fits them again. A layout whose texts fit (the
// Chinese one, for which it was made) is left exactly as it is.
void grow_fixed_widths_to_fit(QWidget& root);
