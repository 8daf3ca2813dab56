// Page 1: the Modbus register table of a sensor model. The reading and writing logic is the
// widget-free ModbusPoller. The link thread runs its own poller, touched by nothing else; the
// window keeps a copy of what it asked of it (the polling list, paused, writing or reading),
// so that the write dialog decides at once and never waits for the link thread (a
// single-wire send waits for its echo). Each request (a polling list, a row to pause at, a
// RegisterWrite, resume) goes to the link thread as a whole value, queued in the order the
// user made them. Values reach the table and the write dialog only through the page's queued
// signals.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "link/shared_value.h"
#include "pages/modbus/modbus_model.h"
#include "pages/modbus/modbus_poller.h"
#include "pages/modbus/model_box.h"
#include "pages/modbus/model_editor_dialog.h"
#include "pages/modbus/register_write_dialog.h"
#include "pages/page.h"

class LinkThread;
class NotifyingFlag;
struct PageServices;

namespace Ui {
class ModbusPageForm;
}

class ModbusPage : public Page, public ModbusWriteTarget {
    Q_OBJECT
  public:
    // Uses the window (its two dialogs open over it), the language, the send flag, the link,
    // the console and the warning dialog (the model editor's warnings).
    explicit ModbusPage(PageServices& services);
    ~ModbusPage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    // A Modbus sensor whose address the search found: the address as if typed in its box.
    bool use_sensor(const FoundSensor& sensor) override;
    std::vector<SettingsRow> settings_rows() override;
    void settings_loaded() override;
    std::vector<TextRow> text_rows() override;

    // The page's period ("超时ms") as the link thread reads it: the last whole number the box
    // held.
    SharedValue<int> period_ms{500};
    // The slave address as the link thread reads it; -1 while the box is empty.
    SharedValue<int> slave_address{1};

    void retranslate(int language) override;

    // Slots of the page's signals.
    void show_register_value(int row, int column, const QString& text);
    // The row's latest read request went unanswered: its row is greyed, and its tooltip says
    // since when (the time of its last value).
    void show_row_unanswered(int row);
    // Whether row `row` is shown as old (GUI thread; for tests).
    bool row_stale(int row) const;
    void show_write_status(const QString& text);
    void close_write_dialog();

    // Shows a loaded model in the register table and makes it the polling list.
    void show_model(const modbus_model::Model& model);

    // The write dialog's side.
    bool begin_write(int row, int column, const QString& text) override;
    bool send_write(const QString& value) override;
    void end_write() override;

    // The reading as the window last asked for it (GUI thread; for tests and diagnostics): its
    // polling list, and whether reading is paused for a write, writing or reading.
    ModbusPoller state() const { return requested_; }
    // The model files and the model box.
    ModelList& models() { return models_; }
    // The page's two dialogs.
    RegisterWriteDialog& write_dialog() { return write_dialog_; }
    ModelEditorDialog& model_editor() { return model_editor_; }

  signals:
    // A value for a cell of the register table (link thread).
    void registerValueChanged(int row, int column, const QString& text);
    // The read request of a row got no value before the next cycle (link thread).
    void registerUnanswered(int row);
    // A write attempt left (link thread); `refusal` is the exception the sensor answered the
    // previous attempt with, kNoRefusal when there was none. The dialog says "发送中...".
    void writeSent(int refusal);
    // The sensor answered the write with Modbus exception `exception` (link thread).
    void writeRefused(int exception);
    // The sensor echoed the write: the dialog closes.
    void writeEchoed();

  private:
    static constexpr int kNoRefusal = -1;

    QWidget* build_content();
    // The refusal of a write, in the current language.
    QString refusal_text(int exception) const;
    std::optional<int> slave() const;
    void after_save(const QString& name);
    // Greys row `row` (stale) or gives it back its colours, with the tooltip saying why.
    void mark_row(int row, bool stale);

    // What the page works with.
    struct Parts {
        const Language& language;
        NotifyingFlag& send_enabled;
        LinkThread& link;
        RegisterWriteDialog& dialog;
        ModelEditorDialog& editor;
        std::function<void(const QString&)> console;
    };

    // The dialogs first: the parts refer to them.
    RegisterWriteDialog write_dialog_;
    ModelEditorDialog model_editor_;
    Parts p_;
    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::ModbusPageForm> form_;
    Ui::ModbusPageForm& ui_;
    // The page's content; the tab widget owns it once the shell has inserted it.
    QPointer<QWidget> content_;
    ModelList models_;
    // GUI thread: the reading as the window asked for it, and the row the write dialog was
    // opened for.
    ModbusPoller requested_;
    int write_row_ = 0;
    // GUI thread: per table row, when its last value came (the program's clock) and whether
    // its latest request went unanswered.
    struct RowAnswer {
        std::optional<double> last_value_at;
        bool stale = false;
    };
    std::vector<RowAnswer> answers_;
    std::function<double()> clock_;
    // Link thread only: the reading itself, and the exception the sensor last answered a
    // write with.
    ModbusPoller poller_;
    int write_refusal_ = kNoRefusal;
};
