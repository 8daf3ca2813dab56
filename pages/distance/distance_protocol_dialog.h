// The distance page's protocol dialog: the protocol and its parameters for page 0, the mode
// rule that adapts the dialog and the page to the chosen entry, and the display rule that
// shows one, N or four of the page's displays.
//
// The link thread reads the applied values (and the few boxes it needs as they stand) from
// the atomics and copies below, never from a widget; the GUI thread keeps them current.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>

#include "link/notifying_flag.h"
#include "link/shared_value.h"
#include "frames/distance_frames.h"
#include "ui_distance_protocol_dialog.h"

class MainWindow;
class QLineEdit;

using SharedText = SharedValue<QString>;

// The distance protocol as applied, read by the link thread in one piece: the mode and, for
// the user's frame layout, its count, width, byte order and offset.
struct AppliedProtocol {
    int mode = 0;
    distance_frames::CustomLayout layout;
};

class Tab0setMode : public QDialog, public Ui_xieyiyset {
    Q_OBJECT
  public:
    // `send_flag` is the send-enable flag of the pages, `console` the diagnostic console and
    // `wake` tells the link thread that the cycle may have changed.
    Tab0setMode(MainWindow& ui, NotifyingFlag& send_flag, std::function<void(const QString&)> console,
                std::function<void()> wake);

    int select_mode = 0;                     // mode of the protocol box's current entry
    int use_mode = 0;                        // entry (index) last confirmed with OK
    int key_val = 0;                         // 1 while the dialog closes through OK
    std::atomic<double> sendcmd_cycle{0.5};  // page 0 command cycle, seconds
    std::atomic<int> slave_addr{1};          // address box as last applied (QXV)
    SharedValue<AppliedProtocol> applied;    // the mode and frame layout, as applied

    // Kept current by the GUI thread for the link thread.
    std::atomic<int> address_box{1};  // the address box as it stands (Modbus monitor)
    SharedText trigger_command;       // the trigger command box as it stands

    void move_center();
    void tab0_dialog_show();
    void line_edit_ctr();
    void set_para();
    void ok_button();
    void cancel_button();
    void custom_set();
    void trip_sw();

    // The display rule on page 0 (GUI thread only).
    void distance_widget_show();
    void distance_widget_hide();
    void distance_widget_display(int count);
    void distance_widget_close(int count);
    // The whole rule for `mode`, with the data count box's value for mode 7.
    void apply_display_rule(int mode);

    // Accepted ranges of the number boxes.
    static constexpr int kPeriodMin = 1;  // ms
    static constexpr int kPeriodMax = 65535;
    static constexpr int kAddressMin = 0;
    static constexpr int kAddressMax = 255;
    static constexpr int kIndexMin = 0;
    static constexpr int kIndexMax = 65535;

  public slots:
    // Escape closes the dialog like Cancel.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void mark(QLineEdit* box, bool usable);
    void trigger_edited(const QString& text);
    // The first enabled, shown box whose text the apply step could not take; nullptr if none.
    QLineEdit* first_unusable_box() const;
    // The box's whole number, or `last` (written back into the box) when it holds none.
    int take_number(QLineEdit* box, int lo, int hi, int last);

    MainWindow& ui_;
    NotifyingFlag& send_flag_;
    std::function<void(const QString&)> console_;
    std::function<void()> wake_;
    bool trigger_valid_ = true;
    int applied_period_ms_ = 500;
};
