// The sensor search: on one port, each chosen speed in turn (the most common first), the
// questions that change nothing in a sensor, then, at a speed that answered, the optional
// Modbus and QXV address scans. Each sensor found becomes one row: every protocol it answered
// and its addresses, however many questions it answered.
//
// The search is not a page: it has no tab and no protocol of its own. It sits beside the
// pages' machines and asks with their own frames and reply rules (DistanceMachine for the
// trigger, the Modbus monitor and QXV; the information decoding of the waveform page; the
// bootloader's reply reader), so a reply the pages would refuse, a bad check included, finds
// nothing here either. It never sends a write, a switch or frequency command or an upgrade
// handshake.
//
// SearchMachine is a LinkClient: the window and sensor-cli both let their port's engine serve
// it. A probe goes out when its cycle is due; the cycle is the request's time on the line and
// the reply time-out, so a probe nobody answers ends when the next one is due, an answer that
// began within it holds the next probe back until it is read (at most its own time on the
// line, the quiet gap and a margin), and an answer brings the next probe at once.
//
// A line is rarely clean: bytes that form no frame while the search listens (noise, a sensor at
// another speed) never end a speed, and an answer with a few stray bytes next to it is still
// read. A sensor that sends on its own faster than the quiet gap is framed by the structure of
// its frames (stream_frames), as the distance page frames it.
//
// Widget-free and single-threaded: every call comes from the link thread; it reads no clock
// (the engine's cycle is its time). What it finds and how it ends go to its SearchHost.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "link/link_client.h"
#include "link/port_open_result.h"

// The questions of a search, in the order they are asked at each speed.
enum class SearchProbe {
    Listen,         // nothing sent: a sensor that sends on its own
    Trigger,        // FF: distance frame or four-distance frame
    ModbusMonitor,  // read of register 0100 at the broadcast address
    QxvQuery,       // QXV query at the first address of the range
    Information,    // the waveform page's information request 0x30 at 0xFF
    Bootloader,     // the bootloader's version query at 0xFF
    ModbusAddress,  // the Modbus scan: register 0100 at one address
    QxvAddress,     // the QXV scan: one address
};

// What answered, as rows show it. Names are the command line's (`sensor-cli distance
// --protocol` where one exists).
enum class SearchAnswer {
    SelfSending,      // distance frames on its own
    SelfSendingFour,  // four-distance frames on its own
    Distance,         // answered the trigger with a distance frame
    FourDistance,     // ... with a four-distance frame
    Modbus,
    Qxv,
    Information,
    Bootloader,
};
QString answer_name(SearchAnswer answer);

struct SearchOptions {
    // The reply time-out the window and sensor-cli start with: at 9600 baud a silent Modbus
    // address then costs its request's 8.3 ms on the line and the time-out, under 30 ms.
    static constexpr int kDefaultReplyTimeoutMs = 20;

    QString port;
    // Speeds to try; asked in the order of most_common_first.
    std::vector<int> speeds;
    QString framing = QStringLiteral("8N1");  // shown in the rows; the port's own settings
    int first_address = 1;
    int last_address = 247;
    bool scan_modbus = true;
    bool scan_qxv = true;
    // Seconds a probe waits for the first byte of its answer once its request is on the line.
    double reply_timeout = kDefaultReplyTimeoutMs / 1000.0;
    // The listening period for self-sending sensors; once one frame is heard, the listening
    // goes on for another period for the frame that confirms it.
    double listen_seconds = 0.25;
};

// One sensor.
struct SearchRow {
    QString port;
    // 0: the line's speed is the server's (a raw TCP port), which the program neither sets nor
    // knows; the framing is then the server's too, and empty.
    int baud = 0;
    QString framing;
    // Every question it answered, in the order they are asked.
    std::vector<SearchAnswer> answers;
    int modbus_address = -1;  // -1: none, or not known (the broadcast was answered from 0xFF)
    int qxv_address = -1;
    QString model;
    QString hardware;
    QString firmware;
    QString bootloader;  // the bootloader's version text
    int reading = -1;    // mm; -1: none
    // The protocol of the distance page that speaks this row best, its command-line name.
    QString protocol() const;
    // Every protocol of the distance page it answered, command-line names, in order.
    QStringList protocols() const;
    bool has(SearchAnswer answer) const;
};

enum class SearchState { Idle, Moving, Probing, Done };

enum class SearchEnd {
    Completed,   // every speed tried (a speed the port or its server refused is skipped)
    Stopped,     // the user stopped it
    PortFailed,  // the port could not be moved to a speed (unplugged adapter, lost connection)
};

struct SearchProgress {
    int done = 0;   // probes asked so far
    int total = 0;  // probes of the whole search as planned (grows with the scans)
    int baud = 0;
    int found = 0;  // sensors
};

// What the search asks of the front end that executes it (link thread).
class SearchHost {
  public:
    virtual ~SearchHost() = default;
    // Closes the port and opens it again at `baud` with the user's framing; the result says
    // why it did not open.
    virtual PortOpenResult move_to(int baud) = 0;
    // A sensor found (`index` one past the last reported) or more learnt about one reported
    // before (its index): row `index` as it stands now.
    virtual void found(int index, const SearchRow& row) = 0;
    // Rows 0 to `count` - 1 will not change any more (their speed is done, or the search ended).
    virtual void settled(int count) = 0;
    // The port or its server refused `baud`: the speed is skipped, the search goes on.
    virtual void speed_skipped(int baud, const QString& why) = 0;
    virtual void progressed(const SearchProgress& progress) = 0;
    // The search is over; the executor leaves the port as it found it.
    virtual void ended(SearchEnd end, const QString& reason) = 0;
};

namespace search_rules {
// The speeds of `speeds` with the sensors' usual ones first (9600, 115200, 19200, 38400,
// 57600, 4800, 2400, ...), the rest in their given order; duplicates dropped.
std::vector<int> most_common_first(const std::vector<int>& speeds);
// The top bar's speed list.
std::vector<int> top_bar_speeds();
// "1-247" or "5": the first and last address; false for other text, an address outside
// 1..255 or a first above the last.
bool parse_addresses(const QString& text, int* first, int* last);
// "9600,115200": false for a speed that is no whole number from 300 to 4000000.
bool parse_speeds(const QString& text, std::vector<int>* speeds);
// "8N1", "7E2", "8O1.5": data bits, parity ("None", "Odd", "Even") and stop bits.
QString framing_text(int data_bits, const QString& parity, double stop_bits);
// Whether an open that failed refused the speed only (the driver's or the RFC 2217 server's
// refusal), so that the port itself is still there for the other speeds.
bool speed_refused(const PortOpenResult& result);
}  // namespace search_rules

class SearchMachine : public LinkClient {
  public:
    // Replies at one speed that no rule reads, in a row, after which the speed is given up as
    // unreadable (a sensor at another speed or framing, or not a sensor of this kind). Only on
    // a line that was quiet while the search listened: where bytes that form no frame came
    // unasked (noise), unreadable replies tell nothing about the speed, and every question is
    // asked.
    static constexpr int kUnreadableLimit = 3;
    // Stray bytes (noise) an answer may have before it and, for a distance frame, after it.
    static constexpr int kStrayBytes = 4;
    // Two readings of one sensor taken seconds apart differ by no more than this (a target
    // that moves aside): a wider difference tells two sensors apart.
    static constexpr int kSameReadingMillimetres = 50;

    SearchMachine(SearchOptions options, SearchHost& host);

    // Moves the port to the first speed and asks the first question. False when the search
    // ended at once (no speed, or the port could not be moved).
    bool start();
    // Ends the search at once (the reply of the probe in the air is not waited for).
    void stop();

    SearchState state() const { return state_; }
    const std::vector<SearchRow>& rows() const { return rows_; }
    int unreadable_replies() const { return unreadable_total_; }
    // The port's line speed is the server's (a raw TCP port): one speed is tried.
    bool line_speed_fixed() const { return line_fixed_; }

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    // An answer that began within the time-out is read whole: the next probe waits for it up
    // to the longest answer's time on the line, the quiet gap and a margin for a late wake-up
    // of either end or an adapter that holds received bytes back.
    double reply_hold_seconds() const override;
    static constexpr double kHoldMarginSeconds = 0.03;
    // The quiet time that ends a reply, as the page that asks the question frames it: the
    // waveform page's 0.15 s for the information answer, the upgrade page's 0.1 s for the
    // bootloader's version answer (long answers that a loaded line may pause in), else 10 ms;
    // 10 ms too at a speed where a sensor sends on its own (it leaves no longer pause).
    double gap_seconds() const override;
    static constexpr double kInformationGapSeconds = 0.15;
    static constexpr double kBootloaderGapSeconds = 0.1;

  private:
    enum class Taken {
        Unreadable,  // no rule reads it
        Pending,     // a frame that needs another to confirm it
        Answer,
    };
    QByteArray probe_bytes() const;
    // Reads a reply to the current probe into the rows, its answer from the first byte or
    // after at most kStrayBytes stray bytes.
    Taken take(const QByteArray& reply);
    // Reads an answer that starts at `reply`'s first byte; `strays` is the number of stray
    // bytes that were around it.
    Taken take_at_start(const QByteArray& reply, int strays);
    // The listening: the reply framed by the structure of distance and four-distance frames.
    Taken take_listened(const QByteArray& reply);
    // At a speed where the sensor sends on its own: the parts of the reply that are not its
    // frames of that kind (an answer and frames of its stream with no pause between them
    // reach the program as one reply; a frame cut where the reply was handed over counts as
    // one of them). Empty when the reply is nothing but such frames.
    std::vector<QByteArray> without_own_frames(const QByteArray& reply) const;
    // The row of this speed that a scan's answer belongs to, or -1 for a new sensor.
    int row_of_scan_answer(bool modbus, int address, bool from_broadcast) const;
    void report_row(int index);
    // The next probe, moving to the next speed when this one is done. False when the search
    // ended.
    bool advance();
    bool begin_speed();
    bool next_speed();
    void settle();
    // Places the speed's row of unaddressed answers that waited for the scans.
    void place_held_row();
    // The timing speed: the speed tried, or on a line whose speed is the server's the slowest
    // of the chosen speeds (the request's and answer's times are then upper bounds).
    int timing_baud() const;
    void end(SearchEnd end, const QString& reason);
    void report_progress();
    int probes_per_speed() const;
    int scan_count() const;

    SearchOptions options_;
    SearchHost& host_;
    std::vector<int> speeds_;
    std::size_t speed_index_ = 0;
    SearchState state_ = SearchState::Idle;
    SearchProbe probe_ = SearchProbe::Listen;
    int address_ = 0;        // the address asked by a scan probe
    bool asked_ = false;     // the current probe went out (its cycle has begun)
    bool answered_ = false;  // the probe in the air got its answer
    bool speed_answered_ = false;
    bool line_fixed_ = false;  // the line's speed is the server's: one speed, asked nothing
    // Bytes that formed no frame came while listening at this speed.
    bool line_noisy_ = false;
    // The trigger was answered with a distance frame among stray bytes: it is asked once more
    // for a frame that confirms it (a one-byte check passes stray bytes one time in 256).
    bool ask_again_ = false;
    bool asked_again_ = false;
    std::size_t speed_first_row_ = 0;  // rows_ from here on are this speed's
    bool held_ = false;                // speed_row_ waits for the scans (place_held_row)
    int broadcast_reading_ = -1;       // mm, the Modbus broadcast's answer; -1: none
    std::size_t settled_rows_ = 0;
    QStringList skipped_;  // speeds skipped, each with its reason
    // While listening: the kind of the one frame heard so far that a second of its kind would
    // confirm (SelfSending or SelfSendingFour), or none.
    std::optional<SearchAnswer> heard_once_;
    int unreadable_in_row_ = 0;
    int unreadable_total_ = 0;
    // Unreadable replies that hint at two sensors at one address: two answers in one, or one
    // after this speed's questions were already answered readably.
    int clash_hints_ = 0;
    SearchRow speed_row_;  // what the unaddressed questions found at this speed
    std::vector<SearchRow> rows_;
    SearchProgress progress_;
};
