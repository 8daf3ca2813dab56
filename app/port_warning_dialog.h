// The warning dialog of the link and the model editor. Its texts are Chinese in both
// languages.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class PortWarningDialog;
}

class PortWarningDialog : public QDialog {
    Q_OBJECT
  public:
    explicit PortWarningDialog(QWidget& main_window);
    ~PortWarningDialog() override;

    void move_center();
    // "无法打开串口", and under it why (in the current language) when known.
    void show_cannot_open(const QString& reason = QString());
    void show_name_missing();  // "请填写保存名称"
    // Any other warning (the model editor's): `text` as it stands.
    void show_message(const QString& text);

  private:
    // The widest a text line gets before it wraps.
    static constexpr int kWidestText = 560;
    // Back to the form's size; with `may_grow`, as large as the text needs.
    void fit_to_text(bool may_grow);

    std::unique_ptr<Ui::PortWarningDialog> ui_;
    QWidget& main_;
    QSize layout_size_;   // the size the form gives it
    QSize content_size_;  // and its content
};
