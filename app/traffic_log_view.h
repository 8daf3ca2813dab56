// The GUI side of the traffic log and the TX/RX counters: shows each entry in the log box of
// the page it was produced on and appends it to that page's capture file.
//
// A stream can bring thousands of entries a second, so entries are not shown one by one:
// each is formatted when it arrives and kept, in order, until the next flush (at most
// kFlushMs later), which appends every waiting line to its box in one insertion and writes
// the waiting capture lines to their files in one write each (the file stays open and is
// flushed every time). A log box keeps only its latest kMaxLines lines; the capture file
// keeps every line.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class MainWindow;
class PageRegistry;
class QTextEdit;
class LinkSignals;
struct TrafficLogTarget;

class TrafficLogView {
  public:
    static constexpr int kMaxLines = 20000;
    static constexpr int kFlushMs = 30;

    TrafficLogView(MainWindow& ui, const PageRegistry& pages, LinkSignals& link_signals,
                   std::function<void(const QString&)> console);
    ~TrafficLogView();

    // Connects the link's counter and log-entry signals.
    void connect_link_signals();

    // Slot of countersChanged.
    void show_counters(int rx_count, int tx_count);
    // Slot of entryLogged.
    void add_entry(double time, int count, const QByteArray& bytes, const QString& direction,
                      int page);
    // Shows and writes every waiting entry now (the flush timer calls it).
    void flush();

    // The name list of the page's capture files (the last one is in use).
    QStringList* capture_names(const QString& prefix);
    // Starts a capture file for every page whose capture box is ticked (at start-up, after
    // the settings are applied).
    void start_captures();
    // From now on a capture box that is ticked starts a new file, one unticked ends the list.
    void connect_capture_boxes();
    // Entries received since start-up.
    int entry_count() const { return entries_; }

  private:
    struct Waiting {
        QTextEdit* box = nullptr;
        QString line;
        QString capture_name;  // empty: not captured
        QByteArray capture_line;
    };
    void write_capture(const QString& name, const QByteArray& bytes);

    // A ticked capture box starts a new file; an unticked one ends the list.
    void capture_toggled(const TrafficLogTarget& target);

    MainWindow& ui_;
    const PageRegistry& pages_;
    LinkSignals& link_signals_;
    std::function<void(const QString&)> console_;
    bool capture_failure_reported_ = false;
    std::vector<Waiting> waiting_;
    QTimer flush_timer_;
    std::unique_ptr<QFile> capture_;  // the capture file in use, kept open
    // The capture files of each page, by prefix; the last one of a list is in use.
    std::map<QString, QStringList> capture_names_;
    int entries_ = 0;           // entries received by the log since start-up
    double first_time_ = 0.1;   // time of the first entry of the run
};
