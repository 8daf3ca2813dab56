// The distance page's protocol dialog: the protocol and its parameters for page 0, the mode
// rule that adapts the dialog and the page to the chosen entry, and the display rule that
// decides how many of the page's displays show (the page shows them).
//
// The dialog maps its boxes to one DistanceSettings value (the applied values and the few boxes
// the link needs as they stand) and publishes it whole at every change; the link thread reads
// that value, never a widget.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "link/notifying_flag.h"
#include "link/shared_value.h"
#include "pages/distance/distance_machine.h"
#include "pages/settings_rows.h"
#include "pages/text_rows.h"

class QLineEdit;

namespace Ui {
class DistanceProtocolDialog;
}

class DistanceProtocolDialog : public QDialog {
    Q_OBJECT
  public:
    // `window` is the window the dialog opens centred over, `send_flag` the send-enable flag
    // of the pages, `console` the diagnostic console and `wake` tells the link thread that
    // the cycle may have changed.
    DistanceProtocolDialog(QWidget& window, NotifyingFlag& send_flag,
                           std::function<void(const QString&)> console, std::function<void()> wake);
    ~DistanceProtocolDialog() override;

    DistanceMode chosen_mode = DistanceMode::Automatic;  // mode of the protocol box's entry
    int confirmed_entry = 0;                             // entry (index) last confirmed with OK
    bool closing_by_ok = false;                          // true while the dialog closes through OK

    // The protocol's values as they are now (GUI thread).
    const DistanceSettings& settings() const { return settings_; }
    // The same value for the link thread, replaced whole at every change.
    const SharedValue<DistanceSettings>& published() const { return published_; }
    // The distance protocol applied on page 0.
    DistanceMode applied_mode() const { return settings_.mode; }

    // Opens the dialog modal, centred over the window.
    void show_centred();
    // Adapts the dialog, the send-enable flag and the displays to the protocol box's entry.
    void apply_mode_rule();
    // Hands the fields to the link thread (boxes without a usable number keep their value).
    void apply_fields();
    // A protocol and address found by the sensor search: as if chosen in the box, typed in the
    // address box (a negative address leaves it) and confirmed with OK.
    void use_protocol(DistanceMode mode, int address);

    // The dialog's keys of config.ini and what loading them sets off.
    std::vector<SettingsRow> settings_rows();
    void settings_loaded();
    // The dialog's controls for the language pass.
    std::vector<TextRow> text_rows();

    // Accepted ranges of the number boxes.
    static constexpr int kPeriodMin = 1;  // ms
    static constexpr int kPeriodMax = 65535;
    static constexpr int kAddressMin = 0;
    static constexpr int kAddressMax = 255;
    static constexpr int kIndexMin = 0;
    static constexpr int kIndexMax = 65535;

  signals:
    // The display rule chose how many of the page's displays show (1 to 4), from the first.
    void displayCountChosen(int count);

  public slots:
    // Escape closes the dialog like Cancel.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ok_clicked();
    void data_count_changed();
    void trigger_toggled();
    // The whole display rule for `mode`, with the data count box's value for mode 7.
    void apply_display_rule(DistanceMode mode);
    void mark(QLineEdit* box, bool usable);
    void trigger_edited(const QString& text);
    // The first enabled, shown box whose text the apply step could not take; nullptr if none.
    QLineEdit* first_unusable_box() const;
    // The box's whole number, or `last` (written back into the box) when it holds none.
    int take_number(QLineEdit* box, int lo, int hi, int last);
    void publish();

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::DistanceProtocolDialog> form_;
    Ui::DistanceProtocolDialog& ui_;
    QWidget& window_;
    NotifyingFlag& send_flag_;
    std::function<void(const QString&)> console_;
    std::function<void()> wake_;
    bool trigger_valid_ = true;
    int applied_period_ms_ = 500;
    DistanceSettings settings_;
    SharedValue<DistanceSettings> published_;
};
