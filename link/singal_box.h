// The signal bridge: a QObject living in the GUI thread whose signals carry every result of
// the link thread to its own slots. Emitted from the link thread, a signal is queued and its
// slot runs later in the GUI thread, in emission order.
//
// The slots of each page are defined in that page's folder; this file defines the bridge
// itself and the link's own slots (counters and traffic log live in link/).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class AppContext;

class SingalBox : public QObject {
    Q_OBJECT
  public:
    explicit SingalBox(AppContext& ctx);

    // Traffic log (see traffic log slots).
    int rx_cnt = 0;
    double rx_time_save = 0.1;
    QStringList save_file_name;   // page 3
    QStringList save_dfile_name;  // page 0
    QStringList save_mfile_name;  // page 1
    // Waveform page: product type low byte of the last info record.
    int product_typel = 1;

  signals:
    void singal_com_tr_cnt(int rx_count, int tx_count);
    void singal_mbtable(int row, int column, const QString& text);
    void singal_lcdnum(int data1, int data2, int data3, int data4);
    void singal_kgthreshold(int state);
    void singal_polarity(int state);
    void singal_mb_06_code(const QString& text);
    void singal_comrx(double time, int count, const QByteArray& bytes, const QString& direction);
    void singal_text(int download_status, int query_status);
    void singal_baud(const QString& speed);
    void singal_progarm_time(double seconds);
    void singal_wave_data(const QVariantList& figures);
    void singal_wave_info(const QVariantList& info);
    void singal_mb_s_close();
    void singal_fre(int succ, int fail, int step, int state, int frequency, int mode);
    void singal_fre_timeout();
    void singal_timing_stop();

  public slots:
    // link
    void reflash_com_cnt(int rx_count, int tx_count);
    void data_display(double time, int count, const QByteArray& bytes, const QString& direction);
    // distance page
    void tab0_led_display(int data1, int data2, int data3, int data4);
    // Modbus page
    void table_display(int row, int column, const QString& text);
    void mb_send_dialog_display(const QString& text);
    void mb_send_close();
    // parameter page
    void kg_threshold_display(int state);
    void kg_polarity_display(int state);
    void fre_display(int succ, int fail, int step, int state, int frequency, int mode);
    void fre_timeout_display();
    // serial assistant
    void timing_send_stop();
    // firmware upgrade
    void process_status(int download_status, int query_status);
    void baudrate_change(const QString& speed);
    void program_time(double seconds);
    // waveform
    void wave_data(const QVariantList& figures);
    void wave_info(const QVariantList& info);

  private:
    void append_capture_line(const QStringList& names, const QByteArray& line);

    AppContext& ctx_;
    bool capture_failure_reported_ = false;
};
