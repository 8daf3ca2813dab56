// The GUI side of the traffic log and the TX/RX counters: shows each entry in the log box of
// the page it was produced on and appends it to that page's capture file.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class MainUi;
class PageRegistry;
class SingalBox;

class TrafficLogView {
  public:
    TrafficLogView(MainUi& ui, const PageRegistry& pages, SingalBox& bridge,
                   std::function<void(const QString&)> console);

    // Connects the bridge's counter and log signals.
    void connect_bridge();

    // Slot of singal_com_tr_cnt.
    void reflash_com_cnt(int rx_count, int tx_count);
    // Slot of singal_comrx.
    void data_display(double time, int count, const QByteArray& bytes, const QString& direction,
                      int page);

    // The name list of the page's capture files (the last one is in use).
    QStringList* capture_names(const QString& prefix);

  private:
    void append_capture_line(const QStringList& names, const QByteArray& line);

    MainUi& ui_;
    const PageRegistry& pages_;
    SingalBox& bridge_;
    std::function<void(const QString&)> console_;
    bool capture_failure_reported_ = false;
};
