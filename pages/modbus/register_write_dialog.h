// The Modbus write dialog of page 1: the value to write, a status text and the send button.
// It works on the page's reading through a narrow interface; the page decides which cells may
// be written and checks the value.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "pages/language.h"
#include "pages/text_rows.h"

class QCloseEvent;
class QModelIndex;
namespace Ui {
class RegisterWriteDialog;
}

// What the write dialog asks of the register page (GUI thread). None of these waits for the
// line: they only change the page's reading state.
class ModbusWriteTarget {
  public:
    virtual ~ModbusWriteTarget() = default;
    // A double-click on the cell (row, column) showing `text`. True when that cell may be
    // written; the page then stops reading (nothing is sent until the user sends).
    virtual bool begin_write(int row, int column, const QString& text) = 0;
    // The send button with the value box's text; false when the value is refused.
    virtual bool send_write(const QString& value) = 0;
    // The dialog closed (after the echo or by the user): reading resumes.
    virtual void end_write() = 0;
};

class RegisterWriteDialog : public QDialog {
    Q_OBJECT
  public:
    RegisterWriteDialog(QWidget& window, const Language& language);
    ~RegisterWriteDialog() override;
    void set_target(ModbusWriteTarget* target) { target_ = target; }

    void move_center();
    // Register table's double-click: opens the dialog (modal) for a writable value cell.
    void open_for_cell(const QModelIndex& index);
    // Send button.
    void send_clicked();
    void close_dialog();
    // The status line under the value ("发送中..." while a write is being sent, a refusal).
    void show_status(const QString& text);
    // A write attempt went out: from the second on, the attempts before it that got no echo
    // show beside the status ("未应答：2"); a new write starts the count again.
    void count_attempt();
    // The count shown (for tests); empty while there is none.
    QString unanswered_text() const;
    // Its fixed texts for the page's retranslate.
    std::vector<TextRow> text_rows();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Every way of closing (close button, Escape, the echo) ends the write here, so reading
    // never stays stopped behind a closed dialog.
    void done(int result) override;

  private:
    std::unique_ptr<Ui::RegisterWriteDialog> ui_;
    QWidget& window_;
    const Language& language_;
    int attempts_ = 0;
    class QLabel* unanswered_label_ = nullptr;
    ModbusWriteTarget* target_ = nullptr;
};
