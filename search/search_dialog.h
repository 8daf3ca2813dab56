// The window's sensor search: ports, speeds, address range and reply time-out; a progress bar
// and a stop button; one row per sensor as it is found (a row gains the addresses the scans
// find for it); "use" puts a row's port and speed in the top bar and its protocol and address
// in the page that speaks it. The dialog opens wide enough for its columns; a long port path
// is elided in the middle, whole in its tooltip.
//
// The search runs on the window's one link, so the chosen ports are searched one after the
// other. While it runs, the engine serves the search instead of the current page (the dialog
// is modal, so nothing else uses the port meanwhile). A port that was closed is closed again
// afterwards; the open port is reopened at the user's speed and framing.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "link/serial_backend.h"
#include "pages/language.h"
#include "pages/settings_rows.h"
#include "pages/text_rows.h"
#include "search/search_machine.h"

class LinkThread;
class SerialLink;
class LinkClient;

namespace Ui {
class SearchDialog;
}

class SearchDialog : public QDialog {
    Q_OBJECT
  public:
    struct Parts {
        QWidget& window;
        LinkThread& link;
        SerialLink& serial_link;
        const Language& language;
        std::function<QStringList()> ports;           // the top bar's port list
        std::function<QStringList()> speeds;          // the top bar's speed list
        std::function<PortSettings()> user_settings;  // the top bar's port and speed, the framing
        std::function<bool()> port_open;              // the window's port is open
        // Link thread: the engine serves `client` (nullptr: the current page again) and runs
        // its passes while `run` (the port is open).
        std::function<void(LinkClient* client, bool run)> serve;
        std::function<void(const SearchRow& row)> use;
    };

    explicit SearchDialog(Parts parts);
    ~SearchDialog() override;

    // Opens the dialog modal with the top bar's ports and speeds.
    void open_search();
    bool searching() const { return static_cast<bool>(side_); }
    const std::vector<SearchRow>& rows() const { return rows_; }

    // The dialog's keys of config.ini.
    std::vector<SettingsRow> settings_rows();
    std::vector<TextRow> text_rows();
    void retranslate();

  public slots:
    void start_search();
    void stop_search();
    void use_selected();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    class LinkSide;
    void fill_lists();
    void next_port();
    // Row `index` of the port being searched, new or changed.
    void add_row(int index, const SearchRow& row);
    void set_cells(int table_row, const SearchRow& row, int language);
    void note_skipped(int baud, const QString& why);
    // Widens the dialog (never narrows it, never beyond the screen) so that every column shows
    // whole: the rows' texts, or typical ones while there are none.
    void fit_width();
    void show_progress(const SearchProgress& progress);
    void port_ended(SearchEnd end, const QString& reason);
    void show_status();
    void set_running(bool running);

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::SearchDialog> form_;
    Ui::SearchDialog& ui_;
    Parts parts_;
    std::unique_ptr<LinkSide> side_;  // the search on the link side; null while idle
    QStringList queue_;               // ports still to search
    SearchOptions options_;
    std::vector<SearchRow> rows_;
    QStringList failures_;
    // Speeds skipped, ports whose speed is the server's: each in the language asked for.
    std::vector<std::function<QString(int language)>> notes_;
    std::size_t port_first_row_ = 0;  // rows_ from here on are the searched port's
    QString last_reason_;
    QString lost_reason_;  // the link's reason when the port was lost during the search
    QString searched_port_;
    SearchProgress progress_;
    bool stopped_ = false;
    QStringList chosen_ports_;  // remembered choices
    QStringList chosen_speeds_;
};
