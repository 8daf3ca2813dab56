// Page 1: the Modbus register table of a sensor model. The reading and writing logic is the
// widget-free ModbusPoller, run under the page's one lock by both threads; values reach the
// table and the write dialog only through the bridge's queued signals.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "pages/page.h"
#include "pages/modbus/register_write_dialog.h"
#include "pages/modbus/modbus_model.h"
#include "pages/modbus/modbus_poller.h"

class FileProcess;
class LinkThread;
class MainWindow;
class MbList;
class NotifyingFlag;
class LinkSignals;
class LinkTimes;
class SerialLink;

class ModbusPage : public Page, public ModbusWriteTarget {
  public:
    struct Parts {
        MainWindow& ui;
        NotifyingFlag& send_flag;  // CMD_Send_Falg
        SerialLink& uart;
        LinkTimes& tick;
        LinkSignals& bridge;
        LinkThread& link;
        FileProcess& files;
        ModbusDialog& dialog;
        MbList& editor;
        std::function<void(const QString&)> console;
    };
    explicit ModbusPage(Parts parts);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab1标题"); }
    std::vector<SettingsRow> settings_rows() override;
    void settings_loaded() override;
    std::vector<TextRow> text_rows() override;

    // The page's period (lineEdit_2, "超时ms") as the link thread reads it: the last whole
    // number the box held.
    std::atomic<int> period_ms{500};
    // The slave address (lineEdit) as the link thread reads it; -1 while the box is empty.
    std::atomic<int> slave_address{1};

    // Slots of the bridge's page-1 signals.
    void table_display(int row, int column, const QString& text);
    void mb_send_dialog_display(const QString& text);
    void mb_send_close();

    // Shows a loaded model in the register table and makes it the polling list.
    void show_model(const modbus_model::Model& model);

    // The write dialog's side.
    bool begin_write(int row, int column, const QString& text) override;
    bool send_write(const QString& value) override;
    void end_write() override;

    // A copy of the reading state, taken under the lock (for tests and diagnostics).
    ModbusPoller state() const;

  private:
    std::optional<int> slave() const;
    void after_save(const QString& name);

    Parts p_;
    mutable std::mutex lock_;  // guards poller_ and the send flag changes that go with it
    ModbusPoller poller_;
};
