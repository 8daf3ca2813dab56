// Switching the interface language at run time: every text of the window and its dialogs
// follows, a button's caption follows the state of its operation (which the switch leaves as
// it is), combo lists keep their positions, and the operations behind the captions keep
// working.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "app/language_switch.h"
#include "app/shell.h"
#include "pages/parameters/parameter_page.h"
#include "pages/texts.h"
#include "pages/upgrade/upgrade_page.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"

using texts::kChinese;
using texts::kEnglish;
using texts::text_for;

namespace {

// One text together with the place it was found. The place is a path such as
// "MainWindow/openPortButton", which both names the culprit in a failure message and is what
// fixed_in_both_languages matches its prefixes against.
struct Shown {
    QString where;  // window object name / control object name / what
    QString text;
};

// Goes through whole code points, because Han characters outside the basic plane take two QChars
// and neither half has the Han script by itself. Full-width punctuation belongs to no single
// script, so "2：" counts as free of Chinese while "型号" does not.
bool has_han(const QString& s) {
    for (uint c : s.toUcs4())
        if (QChar::script(c) == QChar::Script_Han)
            return true;
    return false;
}

// Every text a user can read on the window or a dialog: captions, titles, tab titles, table
// headers, combo entries and window titles. Input boxes and table cells hold the user's data
// and are not part of the interface's language.
QList<Shown> shown_texts(QWidget* top) {
    // The result includes texts of controls that are not visible at the moment, so pages behind
    // the current tab and dialogs that were never opened are covered without showing them.
    QList<Shown> out;
    const QString window = top->objectName();
    out.append({window + QStringLiteral("/window"), top->windowTitle()});
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->window() != top)
            continue;  // a dialog parented to the main window is walked on its own
        // Unnamed parts (the buttons of a button box) are named after their container.
        const QString name = w->objectName().isEmpty() && w->parentWidget()
                                 ? w->parentWidget()->objectName() + QStringLiteral("/part")
                                 : w->objectName();
        // For an unnamed button in the serial settings' button box this gives
        // "SerialSettingsDialog/serialSettingsButtonBox/part". The container's name has to be in
        // the path, as the exemption for the standard buttons matches on it.
        const QString at = window + QLatin1Char('/') + name;
        if (auto* label = qobject_cast<QLabel*>(w))
            out.append({at, label->text()});
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            out.append({at, button->text()});
        // These checks are separate from the label and button chain because one widget can
        // contribute several texts, each with its own suffix so that the entries stay
        // distinguishable.
        if (auto* group = qobject_cast<QGroupBox*>(w))
            out.append({at + QStringLiteral("/title"), group->title()});
        // Every entry is taken and not just the current one, so an item left untranslated further
        // down a list is found as well.
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                out.append({at + QStringLiteral("/item%1").arg(i), box->itemText(i)});
        // A tab that is hidden from the tab bar is left out, since nobody can read its caption.
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i))
                    out.append({at + QStringLiteral("/tab%1").arg(i), tabs->tabText(i)});
        // A column without a header item returns null here and adds no entry.
        if (auto* table = qobject_cast<QTableWidget*>(w))
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
                    out.append({at + QStringLiteral("/header%1").arg(c), item->text()});
    }
    return out;
}

// Walks the main window and five dialogs one by one. shown_texts drops widgets whose window() is
// not the one being walked, so a dialog missing from this list would go unchecked even if it is a
// child of the main window.
QList<Shown> all_shown_texts(AppContext& ctx) {
    QList<Shown> all;
    for (QWidget* top :
         {static_cast<QWidget*>(&ctx.main_window),
          static_cast<QWidget*>(&ctx.page<DistancePage>()->protocol_dialog()),
          static_cast<QWidget*>(&ctx.page<ModbusPage>()->model_editor()),
          static_cast<QWidget*>(&ctx.page<ModbusPage>()->write_dialog()),
          static_cast<QWidget*>(&ctx.serial_settings), static_cast<QWidget*>(&ctx.port_warning)})
        all += shown_texts(top);
    return all;
}

// Texts that stay as they are in both languages.
bool fixed_in_both_languages(const QString& where) {
    // These are prefixes of the paths built by shown_texts. One ending in a slash right after the
    // window name exempts the whole window, while "SerialSettingsDialog/parityBox/" exempts only
    // the entries of that one list, leaving the label beside it under test.
    static const QStringList fixed = {
        QStringLiteral("PortWarningDialog/"),               // the warning dialog, always Chinese
        QStringLiteral("MainWindow/chineseRadio"),          // "中文"
        QStringLiteral("MainWindow/englishRadio"),          // "Enlish"
        QStringLiteral("SerialSettingsDialog/parityBox/"),  // parity words the port set-up compares
        QStringLiteral("SerialSettingsDialog/serialSettingsButtonBox/"),  // standard OK and Cancel
    };
    for (const QString& prefix : fixed)
        if (where.startsWith(prefix))
            return true;
    return false;
}

// Switches the way a user does, through a mouse click on the radio button, so that the connected
// handlers run too. A failed QCOMPARE in here returns only from this helper: the test is marked as
// failed, but its remaining lines still run.
void click_language(AppFixture& app, int language) {
    QAbstractButton* radio = language == kEnglish
                                 ? app.ui().englishRadio
                                 : static_cast<QAbstractButton*>(app.ui().chineseRadio);
    QTest::mouseClick(radio, Qt::LeftButton);
    QCOMPARE(language_number(app.ui().language_mode), language);
}

// Returns null when no button has that name, so the caller has to check the result before using
// it.
QAbstractButton* button_named(AppFixture& app, const QString& name) {
    return app.ui().findChild<QAbstractButton*>(name);
}

// Two model files under ./setup, read again by the model lister.
void add_models(AppFixture& app) {
    // The path is relative to the current directory, so the files land wherever the process is
    // running at that moment.
    QDir().mkpath(QStringLiteral("setup"));
    for (const char* name : {"__A1__.inf", "__B2__.inf"}) {
        QFile f(QStringLiteral("setup/") + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\ncol=3\nrow=0\n");
    }
    // Scanning updates the lister and refilling brings the result into the combo box. Both are
    // needed, in this order, before the count below can include the new files.
    app.ctx().page<ModbusPage>()->models().scan_models();
    app.ctx().page<ModbusPage>()->models().refill_box();
    // Three entries are the two files plus the entry for adding a model, which sits last at index
    // 2.
    QCOMPARE(app.find<QComboBox>(QStringLiteral("modelBox"))->count(), 3);
}

}  // namespace

// Each test constructs its own AppFixture, so the language, port and operation states of one test
// do not reach the next. Unless a test arranges otherwise, the program comes up in Chinese and the
// first click on English is a real switch.
class TstLanguageSwitch : public QObject {
    Q_OBJECT
  private slots:
    // The resource is registered by hand before any window is built, because resources linked in
    // from a static library are not registered on their own.
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void every_mapped_key_is_in_the_text_table();
    void captions_follow_the_state_data();
    void captions_follow_the_state();
    void combo_lists_keep_their_positions();
    void english_start_up();
    void no_text_left_in_the_other_language();
    void dialogs_follow_while_closed();
    void frequency_status_refreshed_from_the_operation();
    void radio_handlers_switch_only_on_a_tick();
    void open_button_still_closes_after_a_switch();
    void stop_still_stops_an_upgrade_after_a_switch();
    void stop_still_stops_a_query_after_a_switch();
};

// Collects the rows of the shared map and those of each page into one list and checks them against
// the table. A mistyped key is reported here by name, instead of showing up as a wrong caption in
// some other test.
void TstLanguageSwitch::every_mapped_key_is_in_the_text_table() {
    AppFixture app;
    std::vector<TextRow> rows = language_switch::text_map(app.ctx());
    // A tab position without a page object gives null and is skipped.
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = app.ctx().pages.at(tab))
            for (TextRow& row : page->text_rows())
                rows.push_back(std::move(row));
    // A row is either bound to a single key or, for the List and Refill kinds, not; the key test
    // is skipped for those two. The entries of a row are checked for every kind, and an empty list
    // of entries simply passes.
    for (const TextRow& row : rows) {
        QVERIFY(row.widget);
        if (row.kind != TextRow::List && row.kind != TextRow::Refill)
            QVERIFY2(texts::has_key(row.key), qPrintable(row.key));
        for (const QString& key : row.entries)
            QVERIFY2(texts::has_key(key), qPrintable(key));
    }
}

void TstLanguageSwitch::captions_follow_the_state_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("state");  // what the test does to put the page in the state
    QTest::addColumn<QString>("key");    // the caption that state shows
    // The key is the Chinese wording itself, so the same string serves as the lookup key for both
    // languages. Rows that share a caption, such as "停止", still differ in which operation put it
    // there.
    const struct {
        const char* button;
        const char* state;
        const char* key;
    } rows[] = {
        {"openPortButton", "closed", "打开串口"},
        {"openPortButton", "open", "关闭串口"},
        {"downloadButton", "idle", "下载"},
        {"downloadButton", "upgrading", "停止"},
        {"downloadButton", "speed changed", "下载"},  // status 11 offers a new start
        {"downloadButton", "probing", "停止"},
        {"queryVersionButton", "idle", "查询"},
        {"queryVersionButton", "querying", "停止"},
        {"setThresholdButton", "idle", "设置"},
        {"setThresholdButton", "setting threshold", "停止"},
        {"setThresholdButton", "threshold set", "设置"},
        {"setPolarityButton", "idle", "设置"},
        {"setPolarityButton", "setting polarity", "停止"},
        {"applyFrequencyButton", "idle", "确定"},
        {"applyFrequencyButton", "selecting", "选频中"},
        {"queryFrequencyButton", "idle", "查询频率"},
        {"queryFrequencyButton", "querying frequency", "查询中"},
    };
    // Row names combine button and state, for example "downloadButton probing", so a single case
    // can be run from the command line. The keys are decoded as UTF-8 because they hold Chinese;
    // the other two columns are plain ASCII.
    for (const auto& r : rows)
        QTest::addRow("%s %s", r.button, r.state)
            << QString::fromLatin1(r.button) << QString::fromLatin1(r.state)
            << QString::fromUtf8(r.key);
}

// Brings the page into one state, checks the Chinese caption, then switches three times and
// compares both the caption and the operation states after each switch. Upgrade, threshold and
// polarity states are fed straight into the pages' show functions, while the port and the two
// frequency states go through the real controls.
void TstLanguageSwitch::captions_follow_the_state() {
    QFETCH(QString, button);
    QFETCH(QString, state);
    QFETCH(QString, key);
    PtyPeer peer;  // a port that never answers: whatever starts keeps running
    QVERIFY(peer.ok());
    AppFixture::Options options;
    options.ports = QStringList{peer.slave_path()};
    AppFixture app(options);
    UpgradePage& upgrade = *app.ctx().page<UpgradePage>();
    ParameterPage& parameters = *app.ctx().page<ParameterPage>();
    // Sets both halves of the status at once. Passing None for the half that is not under test
    // keeps the other button of the page idle.
    const auto upgrade_status = [&upgrade](DownloadStatus download, QueryStatus query) {
        UpgradeStatus s;
        s.download = download;
        s.query = query;
        upgrade.show_statuses(s);
    };
    // The two frequency states start real operations by a click, so they need the port open first.
    // The states fed in through show functions do without it.
    if (state == QLatin1String("open") || state == QLatin1String("selecting") ||
        state == QLatin1String("querying frequency"))
        QVERIFY(app.open_port(peer.slave_path()));
    // "closed", "idle" and "open" match no branch here: the first two are the state after
    // start-up, and the last was already reached by opening the port.
    if (state == QLatin1String("upgrading"))
        upgrade_status(DownloadStatus::Downloading, QueryStatus::None);
    else if (state == QLatin1String("speed changed"))
        upgrade_status(DownloadStatus::SpeedChanged, QueryStatus::None);
    else if (state == QLatin1String("probing"))
        upgrade_status(DownloadStatus::Probing, QueryStatus::None);
    else if (state == QLatin1String("querying"))
        upgrade_status(DownloadStatus::None, QueryStatus::Querying);
    else if (state == QLatin1String("setting threshold"))
        parameters.show_threshold_state(parameter_status::SwitchState::Setting);
    else if (state == QLatin1String("threshold set"))
        parameters.show_threshold_state(parameter_status::SwitchState::Succeeded);
    else if (state == QLatin1String("setting polarity"))
        parameters.show_polarity_state(parameter_status::SwitchState::Setting);
    else if (state == QLatin1String("selecting"))
        app.find<QPushButton>("applyFrequencyButton")->click();
    else if (state == QLatin1String("querying frequency"))
        app.find<QPushButton>("queryFrequencyButton")->click();
    QAbstractButton* b = button_named(app, button);
    QVERIFY(b);
    // Checked before any switch, so a wrong starting state is not mistaken for a fault of the
    // switching.
    QCOMPARE(b->text(), text_for(key, kChinese));

    // What the buttons offer before the switches; no switch changes any of it.
    const auto states = [&] {
        // Everything is turned into int so that one list comparison covers the link, the send
        // flag, both upgrade statuses and the four button states of the parameter page.
        return QList<int>{app.ctx().link_open.get(),
                          app.ctx().send_enabled.load(),
                          status_number(upgrade.shown_status().download),
                          status_number(upgrade.shown_status().query),
                          static_cast<int>(parameters.threshold_button()),
                          static_cast<int>(parameters.polarity_button()),
                          static_cast<int>(parameters.select_button()),
                          static_cast<int>(parameters.query_button())};
    };
    const QList<int> before = states();
    // The program starts in Chinese, so this order makes every click a real change: to English,
    // back, and to English once more. The second English pass would expose a caption that is only
    // right the first time.
    for (int language : {kEnglish, kChinese, kEnglish}) {
        click_language(app, language);
        QCOMPARE(b->text(), text_for(key, language));
        QCOMPARE(states(), before);
    }
}

// Retranslating a list means new texts for its entries, which can easily lose the selection. The
// test selects entries away from the top, switches, and reads back position, text and count.
void TstLanguageSwitch::combo_lists_keep_their_positions() {
    AppFixture app;
    add_models(app);
    DistanceProtocolDialog& dialog = app.ctx().page<DistancePage>()->protocol_dialog();
    auto* protocol = dialog.findChild<QComboBox*>(QStringLiteral("protocolBox"));
    auto* byte_order = dialog.findChild<QComboBox*>(QStringLiteral("byteOrderBox"));
    QVERIFY(protocol && byte_order);
    QComboBox* models = app.find<QComboBox>(QStringLiteral("modelBox"));
    QComboBox* polarity = app.find<QComboBox>("polarityBox");
    // All four lists are moved off index 0, because a list that fell back to its first entry would
    // otherwise look unchanged.
    polarity->setCurrentIndex(1);    // negative output
    protocol->setCurrentIndex(4);    // four in one, automatic
    byte_order->setCurrentIndex(1);  // low byte first
    models->setCurrentIndex(1);      // the second model

    click_language(app, kEnglish);
    QCOMPARE(polarity->currentText(), QStringLiteral("Low"));
    QCOMPARE(polarity->count(), 2);
    QCOMPARE(protocol->currentIndex(), 4);
    QCOMPARE(protocol->currentText(), QStringLiteral("Four in one auto"));
    // Still seven protocols. Entries added on top of the old ones would leave the position and
    // current text right but double the count to 14.
    QCOMPARE(protocol->count(), 7);
    QCOMPARE(byte_order->currentText(), QStringLiteral("Little endian"));
    QCOMPARE(models->currentText(), QStringLiteral("B2"));
    QCOMPARE(models->itemText(2), QStringLiteral("Add Model"));
    // The kept position is the protocol: confirming applies four-in-one.
    dialog.apply_mode_rule();
    dialog.apply_fields();
    QCOMPARE(dialog.applied_mode(), DistanceMode::FourAutomatic);

    // Unlike the model names, which come from files, the add entry is a text of the interface. Its
    // position is kept and its wording changes, from "Add Model" to "添加型号".
    models->setCurrentIndex(2);  // the add entry
    click_language(app, kChinese);
    QCOMPARE(models->currentText(), QStringLiteral("添加型号"));
    QCOMPARE(protocol->currentText(), QStringLiteral("一拖四自动"));
    QCOMPARE(protocol->itemText(2), QStringLiteral("modbus监控"));
    QCOMPARE(polarity->currentText(), QStringLiteral("负输出"));
}

// The fixture is told not to start the program, so the test can set the stored language first and
// then run the start-up steps itself. This covers a start directly in English, without any click
// on a radio button.
void TstLanguageSwitch::english_start_up() {
    AppFixture::Options options;
    options.start = false;
    AppFixture app(options);
    WindowControls& ui = app.ui();
    // What reading the stored language leaves behind, before the start-up pass.
    ui.englishRadio->setChecked(true);
    // The radio button and the mode are set separately because the connections are made only by
    // make_connections further down; the tick cannot be relied on to set the mode.
    ui.language_mode = Language::English;
    apply_language(app.ctx(), Language::English);
    make_connections(app.ctx());
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("Open Port"));
    QCOMPARE(app.find<QPushButton>("downloadButton")->text(), QStringLiteral("program"));
    QCOMPARE(app.find<QPushButton>("queryVersionButton")->text(), QStringLiteral("Query"));
    QCOMPARE(app.find<QPushButton>("setThresholdButton")->text(), QStringLiteral("Set"));
    QCOMPARE(app.find<QPushButton>("setPolarityButton")->text(), QStringLiteral("Set"));
    QCOMPARE(app.find<QPushButton>("applyFrequencyButton")->text(), QStringLiteral("OK"));
    QCOMPARE(app.find<QPushButton>("queryFrequencyButton")->text(), QStringLiteral("Fre Query"));
    QCOMPARE(ui.windowTitle(), QStringLiteral("QXV Sensor Assistant V1.0.3.4 64bit"));
    QCOMPARE(app.find<QLabel>("frequencyStatusLabel")->text(), QStringLiteral("State:"));
    QCOMPARE(app.find<QLabel>("downloadStatusLabel")->text(), QStringLiteral("State:"));
    QCOMPARE(ui.pageTabs->tabText(4), QStringLiteral("Firmware Upgrade"));
    QCOMPARE(language_number(ui.language_mode), kEnglish);
}

// Searches the whole interface instead of a list of known controls, so a newly added text without
// a translation is caught here. The two directions need different tests: Chinese left in English
// is found by its script, English left in Chinese by comparison with the table.
void TstLanguageSwitch::no_text_left_in_the_other_language() {
    AppFixture app;
    add_models(app);
    click_language(app, kEnglish);
    // Leftovers are gathered with their paths and reported together, so one run shows all of them.
    QStringList chinese;
    for (const Shown& s : all_shown_texts(app.ctx()))
        if (has_han(s.text) && !fixed_in_both_languages(s.where))
            chinese << s.where + QStringLiteral(": ") + s.text;
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    QCOMPARE(app.ui().windowTitle(), QStringLiteral("QXV Sensor Assistant V1.0.3.4 64bit"));

    // Back in Chinese, no English text of the table is left (texts that are the same in both
    // languages aside).
    click_language(app, kChinese);
    // Becomes the set of English texts that are not also a Chinese text. If a key reads the same
    // in both languages, the first loop adds its text and the second takes it out. The loops must
    // stay separate: in a merged loop, a text removed for one key could be added again by a later
    // one.
    QSet<QString> english_only;
    for (const QString& key : texts::all_keys())
        english_only.insert(text_for(key, kEnglish));
    for (const QString& key : texts::all_keys())
        english_only.remove(text_for(key, kChinese));
    QStringList english;
    for (const Shown& s : all_shown_texts(app.ctx()))
        if (english_only.contains(s.text) && !fixed_in_both_languages(s.where))
            english << s.where + QStringLiteral(": ") + s.text;
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
    QCOMPARE(app.ui().windowTitle(), QStringLiteral("Velkor超声波传感器调试助手 V1.0.3.4 64bit"));
    // The start-up pass already replaced the layout's own wording.
    QCOMPARE(app.find<QPushButton>(QStringLiteral("distanceClearLogButton"))->text(),
             QStringLiteral("清空接收区"));
    // The layout file declares this column as "地址", so finding "寄存器地址" shows that table headers
    // are replaced too.
    QCOMPARE(
        app.find<QTableWidget>(QStringLiteral("registerTable"))->horizontalHeaderItem(0)->text(),
        QStringLiteral("寄存器地址"));
}

// No dialog is opened before the switch, so correct texts here mean the switch reaches the dialog
// objects directly and does not depend on their being shown.
void TstLanguageSwitch::dialogs_follow_while_closed() {
    AppFixture app;
    DistanceProtocolDialog& protocol_dialog = app.ctx().page<DistancePage>()->protocol_dialog();
    QVERIFY(!protocol_dialog.isVisible());
    click_language(app, kEnglish);
    QCOMPARE(protocol_dialog.windowTitle(), QStringLiteral("Set"));
    QCOMPARE(protocol_dialog.findChild<QLabel*>(QStringLiteral("dataWidthLabel"))->text(),
             QStringLiteral("data bits"));
    QCOMPARE(app.ctx().page<ModbusPage>()->model_editor().windowTitle(),
             QStringLiteral("Add Model"));
    QCOMPARE(named_control<QTableWidget>(app.ctx().page<ModbusPage>()->model_editor(),
                                         "modelRegisterTable")
                 ->horizontalHeaderItem(0)
                 ->text(),
             QStringLiteral("Reg Type"));
    QCOMPARE(app.ctx().page<ModbusPage>()->write_dialog().windowTitle(), QStringLiteral("Send"));
    QCOMPARE(app.ctx().serial_settings.windowTitle(), QStringLiteral("Set"));
    QCOMPARE(app.find<QLabel>(QStringLiteral("parityLabel"))->text(), QStringLiteral("parity"));
    // The parity entries are exempt from translation, so the list still reads "None" while its
    // label beside it has changed to "parity".
    QCOMPARE(app.find<QComboBox>(QStringLiteral("parityBox"))->currentText(),
             QStringLiteral("None"));
    // The warning dialog keeps its Chinese texts, also when it is shown in English.
    auto seen = answer_next_modal();
    // The call shows a modal dialog, so the answer has to be arranged before it, as done above.
    // The flag behind seen then proves that the dialog really appeared.
    app.ctx().port_warning.show_cannot_open();
    QVERIFY(*seen);
    QCOMPARE(app.ctx().port_warning.findChild<QLabel*>(QStringLiteral("warningLabel"))->text(),
             QStringLiteral("无法打开串口"));
    QCOMPARE(
        app.ctx().port_warning.findChild<QPushButton*>(QStringLiteral("warningOkButton"))->text(),
        QStringLiteral("确定"));
    QCOMPARE(app.ctx().port_warning.windowTitle(), QStringLiteral("异常"));
}

// The status line contains values of the running operation, so it cannot be rebuilt from a fixed
// text. The switch is expected to send the last report out again, and the label is then composed
// anew in the new language.
void TstLanguageSwitch::frequency_status_refreshed_from_the_operation() {
    AppFixture app;
    ParameterPage& page = *app.ctx().page<ParameterPage>();
    FrequencyReport report;
    report.values = {3, 1, 1, 1, 282, FrequencyMode::Automatic};  // selecting automatically, 30 %
    report.running = true;
    // The report goes in before the spy exists, so the single signal counted below can come only
    // from the switch.
    page.show_frequency(report);
    QSignalSpy spy(&page, &ParameterPage::frequencyChanged);
    click_language(app, kEnglish);
    QCOMPARE(spy.count(), 1);
    const FrequencyReport again = spy.takeFirst().at(0).value<FrequencyReport>();
    // The report that is sent again must carry the original values; step 1 is what the label
    // further down shows as 30%.
    QCOMPARE(again.values.step, 1);
    QCOMPARE(again.values.frequency, 282);
    QCOMPARE(again.values.run_mode, FrequencyMode::Automatic);
    QVERIFY(again.running);
    QCOMPARE(app.find<QLabel>("frequencyStatusLabel")->text(), QStringLiteral("State:setting 30%"));
}

void TstLanguageSwitch::radio_handlers_switch_only_on_a_tick() {
    AppFixture app;
    WindowControls& ui = app.ui();
    QVERIFY(ui.chineseRadio->isChecked());
    // Every switch sends frequencyChanged once, so the number of signals serves as the number of
    // language passes.
    QSignalSpy spy(app.ctx().page<ParameterPage>(), &ParameterPage::frequencyChanged);
    // The ticked button again: nothing happens.
    QTest::mouseClick(ui.chineseRadio, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("打开串口"));
    // A switch runs one pass (the untick of the other button runs none).
    click_language(app, kEnglish);
    // Two radio buttons change state on this click, one ticked and one unticked, yet only one pass
    // may run. A handler acting on both changes would give 2.
    QCOMPARE(spy.count(), 1);
    QTest::mouseClick(ui.englishRadio, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("Open Port"));
    click_language(app, kChinese);
    // The spy is never cleared, so this is the total: one for English, none for the repeated
    // click, one for the return to Chinese.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(ui.chineseRadio->text(), QStringLiteral("中文"));
    QCOMPARE(ui.englishRadio->text(), QStringLiteral("Enlish"));
}

// Closes and reopens the port while the button carries an English caption, which fails if the
// decision between opening and closing depends on the Chinese wording.
void TstLanguageSwitch::open_button_still_closes_after_a_switch() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture::Options options;
    options.ports = QStringList{peer.slave_path()};
    AppFixture app(options);
    WindowControls& ui = app.ui();
    QVERIFY(app.open_port(peer.slave_path()));
    click_language(app, kEnglish);
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("Close Port"));
    click_language(app, kChinese);
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("关闭串口"));
    click_language(app, kEnglish);
    QVERIFY(app.close_port());
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("Open Port"));
    QCOMPARE(app.ctx().link_open.get(), false);
    // And opens again in English.
    QVERIFY(app.open_port(peer.slave_path()));
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("Close Port"));
}

namespace {

// The program on page 4 with its port open to the simulated sensor.
struct UpgradeBench {
    // If the simulated sensor cannot start, the constructor returns early with app still null and
    // opened false. A test must therefore verify opened before it touches app.
    explicit UpgradeBench(const sim::SimFaults& faults = {}) {
        sim::SimConfig config;
        config.baud = 9600;
        sensor = std::make_unique<sim::SimPty>(config);
        QString error;
        if (!sensor->start(&error))
            return;
        // The faults are in place before the port opens, so they apply from the first byte the
        // program sends.
        sensor->set_faults(faults);
        AppFixture::Options o;
        o.ports = QStringList{sensor->slave_path()};
        app = std::make_unique<AppFixture>(o);
        app->go_to_page(4);
        // The speed matches the 9600 baud given to the simulated sensor above.
        opened = app->open_port(sensor->slave_path(), QStringLiteral("9600"));
    }
    // Declared before app so that it is destroyed after it: members go in reverse order, and the
    // program is gone before the other end of its port disappears.
    std::unique_ptr<sim::SimPty> sensor;
    std::unique_ptr<AppFixture> app;
    bool opened = false;
};

}  // namespace

void TstLanguageSwitch::stop_still_stops_an_upgrade_after_a_switch() {
    UpgradeBench b;
    QVERIFY(b.opened);
    const QString path = b.app->dir() + QStringLiteral("/slow.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 60 × 128 = 7680 bytes, which makes 60 packets at the packet length of 128 chosen below. That
    // is long enough for the switch and the stop to fall in the middle of the transfer.
    f.write(QByteArray(60 * 128, '\x5A'));
    f.close();
    // Replaces the file dialog with a function that returns the prepared path, so the click on the
    // choose button does not wait for a user.
    b.app->ctx().page<UpgradePage>()->set_file_chooser(
        [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    auto* download = b.app->find<QPushButton>("downloadButton");
    auto* status = b.app->find<QLabel>("downloadStatusLabel");
    auto* progress = b.app->find<QProgressBar>("downloadProgressBar");
    QVERIFY(download && status && progress);
    b.app->find<QPushButton>("chooseFileButton")->click();
    b.app->find<QComboBox>("packetLengthBox")->setCurrentText(QStringLiteral("128"));
    download->click();
    // The upgrade has to be visibly under way before the language changes; stopping during the
    // handshake would not test a running transfer.
    QVERIFY(wait_until([&] { return progress->value() >= 5; }, 30000));

    click_language(*b.app, kEnglish);
    QCOMPARE(download->text(), QStringLiteral("Stop"));
    QCOMPARE(status->text(), QStringLiteral("State:"));
    download->click();
    QCOMPARE(download->text(), QStringLiteral("program"));
    QCOMPARE(status->text(), QStringLiteral("stopped"));
    // The first wait lets packets already on their way arrive. The count taken after it must then
    // stay the same through a second wait, which shows that sending has stopped.
    QTest::qWait(300);
    const int held = b.sensor->stats().packets_received;
    QTest::qWait(300);
    QCOMPARE(b.sensor->stats().packets_received, held);
    // Fewer than 60 packets means the transfer was cut short. Without this check, an upgrade that
    // simply ran to its end would also give a steady count.
    QVERIFY(held < 60);
}

void TstLanguageSwitch::stop_still_stops_a_query_after_a_switch() {
    sim::SimFaults silent;
    silent.silent = true;  // the query waits for an answer that does not come
    UpgradeBench b(silent);
    QVERIFY(b.opened);
    auto* query = b.app->find<QPushButton>("queryVersionButton");
    QVERIFY(query);
    // The sensor stays silent, so the query is still pending when the language changes and the
    // second click must act as a stop, not as a new query.
    query->click();
    QCOMPARE(query->text(), QStringLiteral("停止"));
    click_language(*b.app, kEnglish);
    QCOMPARE(query->text(), QStringLiteral("Stop"));
    query->click();
    QCOMPARE(query->text(), QStringLiteral("Query"));
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
}

QTEST_MAIN(TstLanguageSwitch)
#include "tst_language_switch.moc"
