// One page of the window as the link and the shell see it. Each page (distance, Modbus,
// parameters, serial assistant, upgrade, waveform) is one object behind this interface,
// registered under its tab index; the engine, the two dispatchers, the send path's logging
// rule, the traffic log and the page-change handler ask the current page instead of
// switching on the page number.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

class QCheckBox;
class QTextEdit;

// Where a page's traffic log goes (GUI thread).
struct TrafficLogTarget {
    QTextEdit* box = nullptr;      // the log view
    QCheckBox* capture = nullptr;  // its "保存数据" box
    QString capture_prefix;        // "dist_", "modbus_", "com_"
};

class Page {
  public:
    virtual ~Page() = default;

    // ---- link thread ----

    // The scheduler found the cycle elapsed with sending enabled: send this cycle's command.
    virtual void cmd_step() {}
    // A reply framed by the quiet gap.
    virtual void reply_step(const QByteArray& reply) { (void)reply; }
    // The cycle in seconds; `previous` is the cycle of the last scheduler run, kept by a page
    // that has no cycle of its own at the moment.
    virtual double cycle_seconds(double previous) const { return previous; }
    // The quiet time that ends a reply.
    virtual double gap_seconds() const { return 0.01; }

    // ---- any thread (fixed for the page's life) ----

    // Whether the frames sent and received while this page is current enter the traffic log.
    virtual bool logs_traffic() const { return false; }

    // ---- GUI thread ----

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
    // The page's rows of the connection table (its widgets and the bridge signals it
    // shows); run once at start-up after the settings are applied.
    virtual void make_connections() {}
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
