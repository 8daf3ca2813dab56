// No text is cut off: every widget of the window (each page in turn) and of every dialog is
// walked in Chinese and in English, and a text wider than the room its widget has (its width,
// clipped by every widget it lies in) fails the test, unless a row of the table of intended
// exceptions names it with its reason. The warning dialog is walked with a long reason.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include "pages/widget_helpers.h"
#include "search/search_dialog.h"
#include "support/app_fixture.h"

namespace {

// Texts that may be cut off on purpose.
struct Exception {
    const char* object_name;
    const char* reason;
};
const Exception kExceptions[] = {
    // (none so far: each text fits in both languages)
    {"", ""},
};

bool excepted(const QWidget& w) {
    for (const Exception& e : kExceptions)
        if (*e.object_name != '\0' && w.objectName() == QLatin1String(e.object_name))
            return true;
    return false;
}

// The width `w` shows of itself: its own, cut by every widget it lies in up to its window.
int shown_width(const QWidget& w) {
    QRect rect = w.rect();
    const QWidget* inner = &w;
    QPoint offset;
    while (!inner->isWindow() && inner->parentWidget()) {
        offset += inner->pos();
        inner = inner->parentWidget();
        rect = rect.intersected(inner->rect().translated(-offset));
    }
    return std::max(0, rect.width());
}

QString text_of(const QWidget& w) {
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w))
        return button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(&w)) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    return QString();
}

// Every visible widget of `top` whose text needs more than the room it has.
QStringList cut_off(QWidget& top, const QString& where) {
    QCoreApplication::processEvents();
    QStringList found;
    for (QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&top) || w->window() != &top || excepted(*w))
            continue;
        const int needed = text_width_needed(*w);
        const int shown = shown_width(*w);
        if (needed > shown)
            found << QStringLiteral("%1: %2 %3 \"%4\" needs %5 px, shows %6")
                         .arg(where, QString::fromLatin1(w->metaObject()->className()),
                              w->objectName(), text_of(*w))
                         .arg(needed)
                         .arg(shown);
    }
    return found;
}

}  // namespace

class TstTextFit : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void every_text_fits_data();
    void every_text_fits();
    void the_warning_dialog_holds_its_reason_data();
    void the_warning_dialog_holds_its_reason();
};

void TstTextFit::every_text_fits_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

void TstTextFit::every_text_fits() {
    QFETCH(bool, english);
    AppFixture app;
    WindowControls& ui = app.ui();
    ui.show();
    (english ? ui.englishRadio : ui.chineseRadio)->click();
    QStringList found;
    for (int tab = 0; tab < ui.pageTabs->count(); ++tab) {
        if (!ui.pageTabs->isTabEnabled(tab) || !ui.pageTabs->isTabVisible(tab))
            continue;
        app.go_to_page(tab);
        found << cut_off(ui.window, QStringLiteral("page %1").arg(tab));
    }
    // Each dialog as it opens, with the displays of the page that opens it.
    QList<QDialog*> dialogs{&app.ctx().serial_settings,
                            &app.ctx().page<DistancePage>()->protocol_dialog(),
                            &app.ctx().page<DistancePage>()->trend_dialog(),
                            &app.ctx().page<ModbusPage>()->model_editor(),
                            &app.ctx().page<ModbusPage>()->write_dialog(),
                            app.ctx().search_dialog.get()};
    for (QDialog* dialog : dialogs) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        found << cut_off(*dialog, dialog->metaObject()->className());
        dialog->hide();
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TstTextFit::the_warning_dialog_holds_its_reason_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("a missing port")
        << QStringLiteral("no such port: /dev/ttyUSB-with-a-rather-long-name-7") << false;
    QTest::newRow("a permission hint")
        << QStringLiteral("no permission for /dev/ttyUSB0: add yourself to the group that owns "
                          "it (sudo usermod -aG dialout $USER), then log out and in again")
        << true;
}

void TstTextFit::the_warning_dialog_holds_its_reason() {
    QFETCH(QString, reason);
    QFETCH(bool, wraps);
    AppFixture app;
    app.ui().show();
    PortWarningDialog& dialog = app.ctx().port_warning;
    QStringList found;
    bool seen = false;
    auto done = answer_next_modal([&](QWidget* modal) {
        QCOMPARE(modal, &dialog);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("warningLabel"));
        QCOMPARE(label->wordWrap(), wraps);
        found << cut_off(dialog, QStringLiteral("warning"));
        // A wrapped text: every line within the label, and the label within the dialog.
        QVERIFY(label->height() >= label->heightForWidth(label->width()) || !wraps);
        QVERIFY(label->mapTo(&dialog, QPoint(label->width(), label->height())).x() <=
                dialog.width());
        QVERIFY(label->mapTo(&dialog, QPoint(0, label->height())).y() <= dialog.height());
        seen = true;
    });
    dialog.show_cannot_open(reason);
    QVERIFY(*done);
    QVERIFY(seen);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));

    // The short warning afterwards has the form's own size again.
    done = answer_next_modal([&](QWidget*) { QCOMPARE(dialog.size(), QSize(220, 151)); });
    dialog.show_name_missing();
    QVERIFY(*done);
}

QTEST_MAIN(TstTextFit)
#include "tst_text_fit.moc"
