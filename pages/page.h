// One page of the window as the link and the shell see it. Each page (distance, Modbus,
// parameters, serial terminal, upgrade, waveform) is one object behind this interface,
// registered under its tab index; the engine (through the page's LinkClient side), the send
// path's logging rule, the traffic log, the settings and language passes and the page-change
// handler ask the pages instead of switching on the page number.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <vector>

#include "link/link_client.h"
#include "pages/settings_rows.h"
#include "pages/text_rows.h"

class QCheckBox;
class QTextEdit;

// Where a page's traffic log goes (GUI thread).
struct TrafficLogTarget {
    QTextEdit* box = nullptr;      // the log view
    QCheckBox* capture = nullptr;  // its "保存数据" box
    QString capture_prefix;        // "dist_", "modbus_", "com_"
};

// A sensor found by the search, as the pages take it.
struct FoundSensor {
    // The distance protocol it answered in, by its command-line name ("modbus", "qxv",
    // "triggered", "auto", ...); empty when it answered none.
    QString protocol;
    int modbus_address = -1;           // -1: not known (it answered the broadcast)
    int qxv_address = -1;              // -1: not known
    bool answers_information = false;  // it answered the waveform page's information request
    bool answers_bootloader = false;   // its bootloader answered the version query
};

// A QObject so that each page declares the signals that carry its results from the link
// thread to its widgets. Toward the link a page is a LinkClient: the engine serves the client
// of the current tab (its cycle and reply steps run in the link thread).
class Page : public QObject, public LinkClient {
    Q_OBJECT
  public:
    ~Page() override = default;

    // ---- any thread (fixed for the page's life) ----

    // Whether the frames sent and received while this page is current enter the traffic log.
    virtual bool logs_traffic() const { return false; }

    // ---- GUI thread ----

    // The page's content, built from its own form; the shell puts it under its tab.
    virtual QWidget* widget() { return nullptr; }

    // The log view, capture box and capture-file prefix of a page that logs traffic.
    virtual TrafficLogTarget log_target() const { return {}; }
    // How an entry's bytes read in the log (hexadecimal by default).
    virtual QString log_text(const QByteArray& bytes) const;
    // A log line as it is written to the capture file (plain ASCII by default).
    virtual QByteArray capture_bytes(const QString& line) const { return line.toLatin1(); }
    // The page became current: sets the send-enable flag for it.
    virtual void activated() {}
    // The port went away without the user closing it (unplugged adapter, device error, a
    // failed reopen); the link has already ended. Every page hears it, current or not.
    virtual void link_lost() {}
    // Why the port went away or would not open, in the current language: a page with a status
    // line shows it there when it is current.
    virtual void show_port_problem(const QString& reason) { (void)reason; }
    // The user closed the port with the open button; `current` tells whether this page was
    // on screen. Every page hears it.
    virtual void port_closed_by_user(bool current) { (void)current; }
    // A sensor the search found and the user chose to use: a page that speaks one of its
    // protocols sets itself to it (protocol, address) and returns true; the shell then shows
    // it. The others return false.
    virtual bool use_sensor(const FoundSensor& sensor) {
        (void)sensor;
        return false;
    }
    // The page's rows of the connection table (its widgets and the signals it shows); run
    // once at start-up after the settings are applied.
    virtual void make_connections() {}

    // ---- remembered settings and language (GUI thread) ----

    // Its keys of config.ini.
    virtual std::vector<SettingsRow> settings_rows() { return {}; }
    // Every row was read at start-up: what the handlers would have done for the values.
    virtual void settings_loaded() {}
    // Its fixed texts (control and text key), written by its retranslate.
    virtual std::vector<TextRow> text_rows() { return {}; }
    // Writes every text of the page and of its dialogs in `language`: the fixed rows, then the
    // captions that follow the state of its operations. Changes no state.
    virtual void retranslate(int language);
};

// The pages by tab index. Filled while the application is built, before the link thread
// runs a pass, and only read afterwards, so both threads may use it without a lock.
class PageRegistry {
  public:
    static constexpr int kTabs = 7;

    void add(int tab, Page& page) {
        if (tab >= 0 && tab < kTabs)
            pages_[static_cast<std::size_t>(tab)] = &page;
    }
    // nullptr for a tab without a page (the hidden seventh) or an index out of range.
    Page* at(int tab) const {
        return tab >= 0 && tab < kTabs ? pages_[static_cast<std::size_t>(tab)] : nullptr;
    }

  private:
    std::array<Page*, kTabs> pages_{};
};
