// The signal bridge: a QObject living in the GUI thread whose signals carry every result of
// the link thread to the GUI thread. Emitted from the link thread, a signal is queued and its
// slot runs later in the GUI thread, in emission order.
//
// The bridge only declares the signals; each is shown by the object that owns the widgets it
// changes (the traffic log and counters by the shell, the rest by their pages), which connects
// it when the application is built.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class SingalBox : public QObject {
    Q_OBJECT
  public:
    SingalBox();

    // Waveform page: product type low byte of the last info record.
    int product_typel = 1;

  signals:
    void singal_com_tr_cnt(int rx_count, int tx_count);
    void singal_mbtable(int row, int column, const QString& text);
    void singal_lcdnum(int data1, int data2, int data3, int data4);
    void singal_kgthreshold(int state);
    void singal_polarity(int state);
    void singal_mb_06_code(const QString& text);
    // One traffic-log entry, with the page that was current when it was produced.
    void singal_comrx(double time, int count, const QByteArray& bytes, const QString& direction,
                      int page);
    void singal_text(int download_status, int query_status);
    void singal_baud(const QString& speed);
    void singal_progarm_time(double seconds);
    void singal_wave_data(const QVariantList& figures);
    void singal_wave_info(const QVariantList& info);
    void singal_mb_s_close();
    void singal_fre(int succ, int fail, int step, int state, int frequency, int mode);
    void singal_fre_timeout();
    void singal_timing_stop();
};
