/*
 * Centres dialogs and widens hand-set widget widths to fit their texts. grow_fixed_widths_to_fit
 * walks the widget tree and asks text_width_needed, which picks the measurement for a label,
 * button or combo box. The designed widths are kept in a property on the widget itself, so a later
 * call starts from the design and not from an earlier widening.
 */
#include "pages/widget_helpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <algorithm>

void center_over(QWidget& dialog, const QWidget& main) {
    // Centre at the size it will be shown at: a layout may need more than the stored size.
    dialog.ensurePolished();
    // Only ever enlarges the dialog. It has to follow the polishing, which can change the size
    // hint, and precede the position, which uses the final width and height.
    dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
    const int x = main.x() + (main.width() - dialog.width()) / 2;
    const int y = main.y() + (main.height() - dialog.height()) / 2;
    dialog.move(x, y);
}

namespace {

// A width no text reaches: what a style keeps around the text is measured in a rectangle
// this wide.
constexpr int kProbeWidth = 10000;

// The designed width of a widget widened to fit its text.
const char* const kDesignWidth = "designWidth";

// The widest line counts, not the sum; the mnemonic flag keeps the "&" of a shortcut out of the
// width.
int text_advance(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.size(Qt::TextShowMnemonic, line).width());
    return widest;
}

int label_needs(const QLabel& label) {
    if (label.wordWrap() || label.text().isEmpty() || label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text())))
        return 0;
    const QMargins margins = label.contentsMargins();
    // QLabel's margin applies on both sides, its indent on one. A negative indent means automatic,
    // which on a framed label is half the width of an "x".
    int around = margins.left() + margins.right() + 2 * label.margin();
    if (label.indent() > 0)
        around += label.indent();
    else if (label.indent() < 0 && label.frameWidth() > 0)
        around += label.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    return text_advance(label.fontMetrics(), label.text()) + around;
}

int button_needs(const QAbstractButton& button) {
    if (button.text().isEmpty())
        return 0;
    QStyle::SubElement contents;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (qobject_cast<const QPushButton*>(&button))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&button))
        contents = QStyle::SE_RadioButtonContents;
    else
        return 0;  // tool buttons draw what fits their own size hint
    option.rect = QRect(0, 0, kProbeWidth, std::max(button.height(), 30));
    const int room = button.style()->subElementRect(contents, &option, &button).width();
    int text = text_advance(button.fontMetrics(), button.text());
    if (!button.icon().isNull())
        text += button.iconSize().width() + 4;
    // What the style took from the probe rectangle is its border and padding, plus the indicator
    // of a check box or radio button. With 9970 of 10000 pixels left, a text of 80 needs 110.
    return text + (kProbeWidth - room);
}

int combo_needs(const QComboBox& box) {
    if (box.isEditable() || box.count() == 0)
        return 0;
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = false;
    option.frame = box.hasFrame();
    option.rect = QRect(0, 0, kProbeWidth, std::max(box.height(), 30));
    // The edit field excludes the frame and the arrow, so the difference from the probe width is
    // what they occupy.
    const int room =
        box.style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box)
            .width();
    int widest = 0;
    for (int i = 0; i < box.count(); ++i) {
        // Entries are measured as they stand, without the mnemonic handling used for captions.
        int text = box.fontMetrics().horizontalAdvance(box.itemText(i));
        if (!box.itemIcon(i).isNull())
            text += box.iconSize().width() + 4;
        widest = std::max(widest, text);
    }
    return widest + (kProbeWidth - room);
}

}  // namespace

int text_width_needed(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label_needs(*label);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button_needs(*button);
    if (const auto* box = qobject_cast<const QComboBox*>(&widget))
        return combo_needs(*box);
    return 0;
}

void grow_fixed_widths_to_fit(QWidget& root) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren leaves out the root itself.
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
        const QVariant design = w->property(kDesignWidth);
        // Only widths the form sets by hand: every other widget takes its text's width from
        // the layout.
        if (!design.isValid() &&
            (w->minimumWidth() == 0 && w->maximumWidth() == QWIDGETSIZE_MAX))
            continue;
        const int needed = text_width_needed(*w);
        if (!design.isValid()) {
            if (needed <= w->minimumWidth())
                continue;  // nothing to grow, nothing grown before
            // QSize serves as a pair here: its width holds the designed minimum, its height the
            // designed maximum. It must be stored before the setters below overwrite both.
            w->setProperty(kDesignWidth, QSize(w->minimumWidth(), w->maximumWidth()));
        }
        const QSize designed = w->property(kDesignWidth).toSize();
        // Designed 60 to 60 with a text needing 85 gives 85 to 85; once the text needs only 50,
        // both return to 60. An unlimited maximum stays unlimited.
        const int least = std::max(designed.width(), needed);
        const int most = std::max(designed.height(), needed);
        if (w->minimumWidth() != least)
            w->setMinimumWidth(least);
        if (w->maximumWidth() != most)
            w->setMaximumWidth(most);
    }
}
