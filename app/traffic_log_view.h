// The GUI side of the traffic log and the TX/RX counters: shows each entry in the log box of
// the page it was produced on and appends it to that page's capture file.
//
// A stream can bring thousands of entries a second, so entries are not shown one by one: the
// link's hand-off delivers them in batches (at most once per screen refresh), and a batch
// goes into each box with one insertion and into each capture file with one write (the file
// stays open and is flushed every time). A log box keeps only its latest lines, at most
// kMaxLines of them and at most kMaxChars characters in all, and shows a reply longer than
// kMaxShownBytes cut short; the capture file keeps every line whole.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "link/link_hand_off.h"
#include "pages/language.h"

class MainWindow;
class PageRegistry;
class QTextEdit;
struct TrafficLogTarget;

class TrafficLogView {
  public:
    static constexpr int kMaxLines = 20000;
    static constexpr int kMaxChars = 4000000;
    static constexpr int kMaxShownBytes = 4096;

    // `language`: the window's language (read in the GUI thread only).
    TrafficLogView(MainWindow& ui, const Language& language, const PageRegistry& pages,
                   LinkHandOff& hand_off, std::function<void(const QString&)> console);

    // Takes the hand-off's entries and counters, and limits every page's log box.
    void connect_hand_off();

    // Shows the counters (the labels change only when a value does).
    void show_counters(int rx_count, int tx_count);
    // Shows a batch of entries in their pages' boxes and writes them to the capture files.
    void add_entries(const std::vector<LinkHandOff::Entry>& entries);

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
    struct Formatted {
        QTextEdit* box = nullptr;
        QString line;
        QString capture_name;  // empty: not captured
        QByteArray capture_line;
    };
    // Formats one entry; false when it is counted but not shown.
    bool format(const LinkHandOff::Entry& entry, Formatted& out);
    // What follows the shown part of a reply cut short.
    QString cut_note(int byte_count) const;
    void write_capture(const QString& name, const QByteArray& bytes);

    // A ticked capture box starts a new file; an unticked one ends the list.
    void capture_toggled(const TrafficLogTarget& target);

    MainWindow& ui_;
    const Language& language_;
    const PageRegistry& pages_;
    LinkHandOff& hand_off_;
    std::function<void(const QString&)> console_;
    bool capture_failure_reported_ = false;
    std::unique_ptr<QFile> capture_;  // the capture file in use, kept open
    // The capture files of each page, by prefix; the last one of a list is in use.
    std::map<QString, QStringList> capture_names_;
    int entries_ = 0;          // entries received by the log since start-up
    double first_time_ = 0.1;  // time of the first entry of the run
};
