/*
 * Ties widgets to keys of the text table and writes the texts onto them on request. The builder
 * functions only record the widget, the key or keys and the kind of target; apply then looks the
 * text up and branches on the kind. A row keeps a plain widget pointer, so it may be applied only
 * while its widget lives.
 */
#include "pages/text_rows.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>

#include "pages/texts.h"

namespace text_rows {

namespace {

using texts::text_for;

void set_text(QWidget* w, const QString& s) {
    // A widget that is neither a label nor a button is passed over silently; push buttons, check
    // boxes and radio buttons all count as buttons here.
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(s);
}

void set_header(QWidget* w, int column, const QString& s) {
    auto* table = qobject_cast<QTableWidget*>(w);
    if (!table)
        return;
    // A column without a header item gets one, which the table then owns; an existing item only
    // changes its text and keeps its font and alignment.
    if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
        item->setText(s);
    else
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(s));
}

// Empties the box and fills it again in the new language, back at the position it had.
void rebuild(QComboBox* box, const QStringList& keys, int language) {
    const int position = box->currentIndex();
    box->clear();
    for (const QString& key : keys)
        box->addItem(text_for(key, language));
    // Filling an empty box can select its first entry, so the position is set explicitly. With 3
    // entries, position 1 stays 1, 4 falls back to 2, and -1 (nothing selected) stays -1.
    box->setCurrentIndex(position < box->count() ? position : box->count() - 1);
}

}  // namespace

TextRow text(QWidget* w, const char* key) {
    return {w, TextRow::Text, QString::fromUtf8(key), 0, {}, {}};
}
TextRow title(QWidget* w, const char* key) {
    return {w, TextRow::Title, QString::fromUtf8(key), 0, {}, {}};
}
TextRow header(QWidget* table, int column, const char* key) {
    return {table, TextRow::Header, QString::fromUtf8(key), column, {}, {}};
}
TextRow window(QWidget* w, const char* key) {
    return {w, TextRow::Window, QString::fromUtf8(key), 0, {}, {}};
}
TextRow list(QWidget* box, std::initializer_list<const char*> keys) {
    TextRow row{box, TextRow::List, {}, 0, {}, {}};
    for (const char* key : keys)
        row.entries << QString::fromUtf8(key);
    return row;
}
TextRow refill(QWidget* box, std::function<void()> fill) {
    return {box, TextRow::Refill, {}, 0, {}, std::move(fill)};
}

void apply(const TextRow& row, int language) {
    const QString s = text_for(row.key, language);
    switch (row.kind) {
        case TextRow::Text:
            set_text(row.widget, s);
            break;
        case TextRow::Title:
            if (auto* box = qobject_cast<QGroupBox*>(row.widget))
                box->setTitle(s);
            break;
        case TextRow::Header:
            set_header(row.widget, row.column, s);
            break;
        case TextRow::Window:
            // Used without a cast or check, so a Window row needs a non-null widget.
            row.widget->setWindowTitle(s);
            break;
        case TextRow::List:
            if (auto* box = qobject_cast<QComboBox*>(row.widget))
                rebuild(box, row.entries, language);
            break;
        case TextRow::Refill:
            if (auto* box = qobject_cast<QComboBox*>(row.widget)) {
                // Read before the refill, which may move the index.
                const int position = box->currentIndex();
                if (row.refill)
                    row.refill();
                box->setCurrentIndex(position < box->count() ? position : box->count() - 1);
            }
            break;
    }
}

}  // namespace text_rows
