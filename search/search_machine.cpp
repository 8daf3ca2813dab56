#include "search/search_machine.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

#include "frames/byte_frames.h"
#include "frames/distance_frames.h"
#include "frames/frames.h"
#include "frames/reply_problem.h"
#include "frames/stream_frames.h"
#include "frames/upgrade_frames.h"
#include "link/network_backend.h"
#include "link/network_port_name.h"
#include "pages/distance/distance_machine.h"
#include "pages/wave/wave_requester.h"

namespace {

constexpr int kBroadcast = 0xFF;
constexpr int kMonitorRegister = 0x0100;

// The sensors' usual speeds, most common first.
const int kCommonSpeeds[] = {9600, 115200, 19200, 38400, 57600, 4800, 2400};

// The distance page's reply rule for a protocol mode, with its addresses.
distance_frames::Reading read_as(DistanceMode mode, const QByteArray& reply, int address = 1) {
    DistanceSettings settings;
    settings.mode = mode;
    settings.monitor_address = address;
    settings.qxv_address = address;
    DistanceMachine machine;
    machine.apply(settings);
    return machine.read(reply);
}

QByteArray command_of(DistanceMode mode, int address = 1) {
    DistanceSettings settings;
    settings.mode = mode;
    settings.qxv_address = address;
    DistanceMachine machine;
    machine.apply(settings);
    return machine.command();
}

int distance_length(DistanceMode mode) {
    return (mode == DistanceMode::FourAutomatic || mode == DistanceMode::FourTriggered) ? 10 : 4;
}

// A distance frame's check is one added byte, which stray bytes pass one time in 256: the search
// takes only a reply that is the whole frame, from its FF, on top of the page's rule.
distance_frames::Reading distance_reply(DistanceMode mode, const QByteArray& reply) {
    if (reply.size() != distance_length(mode) || frames::at(reply, 0) != 0xFF)
        return std::nullopt;
    return read_as(mode, reply);
}

stream_frames::StreamLayout layout_of(SearchAnswer kind) {
    stream_frames::StreamLayout layout;
    layout.kind = kind == SearchAnswer::SelfSendingFour
                      ? stream_frames::StreamLayout::Kind::FourDistance
                      : stream_frames::StreamLayout::Kind::Distance;
    return layout;
}

// Padding the sensor puts after its texts.
QString text_of(const QByteArray& field) {
    QByteArray text = field;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromUtf8(text).trimmed();
}

// Bytes of a probe's longest answer, so that one that began within the time-out is read whole.
int answer_bytes(SearchProbe probe) {
    switch (probe) {
        case SearchProbe::Listen:
            return 10;  // a four-distance frame
        case SearchProbe::Trigger:
            return 10;
        case SearchProbe::Information:
            return 90;
        case SearchProbe::Bootloader:
            return 48;
        default:
            return 7;
    }
}

}  // namespace

QString answer_name(SearchAnswer answer) {
    switch (answer) {
        case SearchAnswer::SelfSending:
            return QStringLiteral("auto");
        case SearchAnswer::SelfSendingFour:
            return QStringLiteral("four-auto");
        case SearchAnswer::Distance:
            return QStringLiteral("triggered");
        case SearchAnswer::FourDistance:
            return QStringLiteral("four-triggered");
        case SearchAnswer::Modbus:
            return QStringLiteral("modbus");
        case SearchAnswer::Qxv:
            return QStringLiteral("qxv");
        case SearchAnswer::Information:
            return QStringLiteral("information");
        case SearchAnswer::Bootloader:
            return QStringLiteral("bootloader");
    }
    return {};
}

bool SearchRow::has(SearchAnswer answer) const {
    return std::find(answers.begin(), answers.end(), answer) != answers.end();
}

QString SearchRow::protocol() const {
    // The first distance protocol that answered, in the order of the questions.
    const QStringList all = protocols();
    return all.isEmpty() ? QString() : all.first();
}

QStringList SearchRow::protocols() const {
    QStringList names;
    for (SearchAnswer answer : answers)
        if (answer != SearchAnswer::Information && answer != SearchAnswer::Bootloader)
            names << answer_name(answer);
    return names;
}

namespace search_rules {

std::vector<int> most_common_first(const std::vector<int>& speeds) {
    std::vector<int> ordered;
    for (int common : kCommonSpeeds)
        if (std::find(speeds.begin(), speeds.end(), common) != speeds.end())
            ordered.push_back(common);
    for (int speed : speeds)
        if (std::find(ordered.begin(), ordered.end(), speed) == ordered.end())
            ordered.push_back(speed);
    return ordered;
}

std::vector<int> top_bar_speeds() {
    return {2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 76800, 115200, 128000};
}

bool parse_addresses(const QString& text, int* first, int* last) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,3})\\s*(?:-\\s*(\\d{1,3}))?\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const int from = match.captured(1).toInt();
    const int to = match.captured(2).isEmpty() ? from : match.captured(2).toInt();
    if (from < 1 || to > 255 || from > to)
        return false;
    *first = from;
    *last = to;
    return true;
}

bool parse_speeds(const QString& text, std::vector<int>* speeds) {
    std::vector<int> result;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int speed = part.trimmed().toInt(&ok);
        if (!ok || speed < 300 || speed > 4000000)
            return false;
        result.push_back(speed);
    }
    *speeds = result;
    return !result.empty();
}

QString framing_text(int data_bits, const QString& parity, double stop_bits) {
    return QStringLiteral("%1%2%3")
        .arg(data_bits)
        .arg(parity.isEmpty() ? QLatin1Char('N') : parity.at(0).toUpper())
        .arg(stop_bits);
}

bool speed_refused(const PortOpenResult& result) {
    return result.failure == PortOpenResult::Failure::BadSpeed ||
           (result.failure == PortOpenResult::Failure::Network &&
            result.detail == network_failure::setting_refused());
}

}  // namespace search_rules

SearchMachine::SearchMachine(SearchOptions options, SearchHost& host)
    : options_(std::move(options)), host_(host) {}

int SearchMachine::probes_per_speed() const {
    return 6;  // Listen to Bootloader
}

int SearchMachine::scan_count() const {
    const int addresses = options_.last_address - options_.first_address + 1;
    return (options_.scan_modbus ? addresses : 0) + (options_.scan_qxv ? addresses : 0);
}

int SearchMachine::timing_baud() const {
    if (!line_fixed_)
        return speeds_[speed_index_];
    return std::max(1, *std::min_element(options_.speeds.begin(), options_.speeds.end()));
}

bool SearchMachine::start() {
    speeds_ = search_rules::most_common_first(options_.speeds);
    if (speeds_.empty()) {
        end(SearchEnd::Completed, QStringLiteral("no speed to try"));
        return false;
    }
    // The line's speed is set on the server, out of the program's reach: trying the chosen
    // speeds one by one would ask the same line the same questions again and again.
    line_fixed_ = network_port::line_speed_is_fixed(options_.port);
    if (line_fixed_)
        speeds_.resize(1);
    progress_.total = static_cast<int>(speeds_.size()) * probes_per_speed();
    speed_index_ = 0;
    if (begin_speed())
        return true;
    return state_ != SearchState::Done && next_speed();
}

bool SearchMachine::begin_speed() {
    const int baud = speeds_[speed_index_];
    state_ = SearchState::Moving;
    const PortOpenResult moved = host_.move_to(baud);
    if (!moved.ok()) {
        const QString why = port_open_text(moved, 1);
        if (search_rules::speed_refused(moved) && !line_fixed_) {
            // The port is still there: the other speeds are tried.
            skipped_ << QStringLiteral("%1 baud skipped (%2)").arg(baud).arg(why);
            progress_.total -= probes_per_speed();
            host_.speed_skipped(baud, why);
            return false;
        }
        end(SearchEnd::PortFailed,
            line_fixed_ ? QStringLiteral("the port could not be opened (%1)").arg(why)
                        : QStringLiteral("the port could not be opened at %1 baud (%2)")
                              .arg(baud)
                              .arg(why.isEmpty() ? QStringLiteral("adapter unplugged?") : why));
        return false;
    }
    state_ = SearchState::Probing;
    probe_ = SearchProbe::Listen;
    asked_ = false;
    answered_ = false;
    speed_answered_ = false;
    line_noisy_ = false;
    ask_again_ = false;
    asked_again_ = false;
    heard_once_.reset();
    unreadable_in_row_ = 0;
    broadcast_reading_ = -1;
    speed_first_row_ = rows_.size();
    speed_row_ = SearchRow();
    speed_row_.port = options_.port;
    speed_row_.baud = line_fixed_ ? 0 : baud;
    speed_row_.framing = line_fixed_ ? QString() : options_.framing;
    progress_.baud = speed_row_.baud;
    report_progress();
    return true;
}

void SearchMachine::stop() {
    if (state_ != SearchState::Done && state_ != SearchState::Idle)
        end(SearchEnd::Stopped, QStringLiteral("stopped"));
}

void SearchMachine::settle() {
    if (settled_rows_ < rows_.size()) {
        settled_rows_ = rows_.size();
        host_.settled(static_cast<int>(settled_rows_));
    }
}

void SearchMachine::end(SearchEnd end, const QString& reason) {
    state_ = SearchState::Done;
    place_held_row();
    settle();
    host_.ended(end, reason);
}

void SearchMachine::report_progress() {
    progress_.found = static_cast<int>(rows_.size());
    host_.progressed(progress_);
}

void SearchMachine::report_row(int index) {
    progress_.found = static_cast<int>(rows_.size());
    host_.found(index, rows_[static_cast<std::size_t>(index)]);
}

double SearchMachine::cycle_seconds(double previous) const {
    if (state_ != SearchState::Probing)
        return previous;
    if (probe_ == SearchProbe::Listen)
        return heard_once_ ? 2 * options_.listen_seconds : options_.listen_seconds;
    // The time-out counts from the end of the request's time on the line; an answer that began
    // within it holds the next probe back (reply_hold_seconds).
    return probe_bytes().size() * 10.0 / timing_baud() + options_.reply_timeout;
}

double SearchMachine::reply_hold_seconds() const {
    if (state_ != SearchState::Probing)
        return 0.0;
    return answer_bytes(probe_) * 10.0 / timing_baud() + gap_seconds() + kHoldMarginSeconds;
}

double SearchMachine::gap_seconds() const {
    // A sensor sending on its own leaves no such pause between its frames and the answer.
    if (speed_row_.has(SearchAnswer::SelfSending) || speed_row_.has(SearchAnswer::SelfSendingFour))
        return kDefaultGapSeconds;
    if (state_ == SearchState::Probing && probe_ == SearchProbe::Information)
        return kInformationGapSeconds;
    if (state_ == SearchState::Probing && probe_ == SearchProbe::Bootloader)
        return kBootloaderGapSeconds;
    return kDefaultGapSeconds;
}

QByteArray SearchMachine::probe_bytes() const {
    switch (probe_) {
        case SearchProbe::Listen:
            return {};
        case SearchProbe::Trigger:
            return command_of(DistanceMode::Triggered);
        case SearchProbe::ModbusMonitor:
            return command_of(DistanceMode::ModbusMonitor);
        case SearchProbe::QxvQuery:
            return command_of(DistanceMode::Qxv, options_.first_address);
        case SearchProbe::Information:
            return WaveRequester().info_request(kBroadcast);
        case SearchProbe::Bootloader:
            return upgrade_frames::version_query_frame(kBroadcast);
        case SearchProbe::ModbusAddress:
            return frames::modbus_read_request(static_cast<std::uint8_t>(address_), 3,
                                               kMonitorRegister);
        case SearchProbe::QxvAddress:
            return command_of(DistanceMode::Qxv, address_);
    }
    return {};
}

LinkEffects SearchMachine::cycle_due() {
    if (state_ != SearchState::Probing)
        return {};
    if (asked_ && !advance())
        return {};
    asked_ = true;
    answered_ = false;
    ++progress_.done;
    if (progress_.done % 8 == 1 || probe_ < SearchProbe::ModbusAddress)
        report_progress();
    return LinkEffects::sending(probe_bytes());
}

bool SearchMachine::advance() {
    if (ask_again_ && !answered_ && !asked_again_) {
        // The trigger's frame came among stray bytes: the same question once more.
        asked_again_ = true;
        ++progress_.total;
        return true;
    }
    ask_again_ = false;
    asked_again_ = false;
    switch (probe_) {
        case SearchProbe::Listen:
        case SearchProbe::Trigger:
        case SearchProbe::ModbusMonitor:
        case SearchProbe::QxvQuery:
        case SearchProbe::Information:
            if (line_noisy_ || unreadable_in_row_ < kUnreadableLimit) {
                probe_ = static_cast<SearchProbe>(static_cast<int>(probe_) + 1);
                // A sensor that sends on its own would answer the trigger with its next frame
                // whether it heard it or not: the trigger tells nothing about it.
                if (probe_ == SearchProbe::Trigger &&
                    (speed_row_.has(SearchAnswer::SelfSending) ||
                     speed_row_.has(SearchAnswer::SelfSendingFour)))
                    probe_ = SearchProbe::ModbusMonitor;
                return true;
            }
            break;  // an unreadable line at this speed: its remaining questions are skipped
        case SearchProbe::Bootloader:
            break;
        case SearchProbe::ModbusAddress:
            if (address_ < options_.last_address) {
                ++address_;
                return true;
            }
            if (options_.scan_qxv) {
                probe_ = SearchProbe::QxvAddress;
                address_ = options_.first_address;
                return true;
            }
            return next_speed();
        case SearchProbe::QxvAddress:
            if (address_ < options_.last_address) {
                ++address_;
                return true;
            }
            return next_speed();
    }
    // The unaddressed questions are done: the sensor that answered them is the speed's first
    // row; then the scans at a speed that answered.
    if (speed_answered_) {
        // A sensor that answered the broadcast from 0xFF and not the QXV query has no address
        // yet: its row waits for the scans, which may find which sensor it is.
        if (scan_count() > 0 && speed_row_.modbus_address < 0 && speed_row_.qxv_address < 0) {
            held_ = true;
        } else {
            rows_.push_back(speed_row_);
            report_row(static_cast<int>(rows_.size()) - 1);
        }
        if (scan_count() > 0)
            progress_.total += scan_count();
        report_progress();
        if (scan_count() > 0) {
            probe_ = options_.scan_modbus ? SearchProbe::ModbusAddress : SearchProbe::QxvAddress;
            address_ = options_.first_address;
            return true;
        }
    }
    return next_speed();
}

void SearchMachine::place_held_row() {
    if (!held_)
        return;
    held_ = false;
    // The only sensor the scans found at this speed is the one that answered the broadcast,
    // unless their readings of the distance tell two sensors apart (the broadcast's answerer
    // may be outside the scanned range); among several, nothing tells which, and the answers
    // keep a row of their own.
    const bool one_found = rows_.size() == speed_first_row_ + 1;
    if (one_found && (broadcast_reading_ < 0 || rows_.back().reading < 0 ||
                      std::abs(broadcast_reading_ - rows_.back().reading) <=
                          kSameReadingMillimetres)) {
        SearchRow& found = rows_.back();
        SearchRow merged = speed_row_;
        for (SearchAnswer answer : found.answers)
            if (!merged.has(answer))
                merged.answers.push_back(answer);
        merged.modbus_address = found.modbus_address;
        merged.qxv_address = found.qxv_address;
        if (merged.reading < 0)
            merged.reading = found.reading;
        found = merged;
    } else {
        rows_.push_back(speed_row_);
    }
    report_row(static_cast<int>(rows_.size()) - 1);
}

bool SearchMachine::next_speed() {
    place_held_row();
    settle();
    while (++speed_index_ < speeds_.size()) {
        if (begin_speed())
            return true;
        if (state_ == SearchState::Done)
            return false;
    }
    // Replies that look like two answers in one, or that came garbled where the same
    // questions had been answered readably, may be two sensors sharing an address.
    const QString clash =
        clash_hints_ > 0
            ? QStringLiteral(
                  "; %1 of them looked like two answers at once: possibly two sensors at one "
                  "address")
                  .arg(clash_hints_)
            : QString();
    QStringList notes;
    if (!rows_.empty()) {
        QString found = rows_.size() == 1 ? QStringLiteral("1 sensor found")
                                          : QStringLiteral("%1 sensors found").arg(rows_.size());
        if (clash_hints_ > 0)
            found +=
                QStringLiteral("; %1 replies could not be read").arg(unreadable_total_) + clash;
        notes << found;
    } else if (unreadable_total_ > 0) {
        notes << QStringLiteral(
                     "nothing found; %1 replies could not be read (another framing, or not a "
                     "sensor of this kind?)")
                         .arg(unreadable_total_) +
                     clash;
    } else if (!skipped_.isEmpty() && skipped_.size() == static_cast<int>(speeds_.size())) {
        notes << QStringLiteral("nothing found: no speed could be tried");
    } else {
        notes << QStringLiteral("nothing answered");
    }
    if (line_fixed_)
        notes << QStringLiteral(
            "one speed tried, the server's (the speed of a tcp:// port is set on the server)");
    notes << skipped_;
    end(SearchEnd::Completed, notes.join(QStringLiteral("; ")));
    return false;
}

LinkEffects SearchMachine::reply_framed(const QByteArray& reply) {
    if (state_ != SearchState::Probing || !asked_)
        return {};
    Taken taken = take(reply);
    if (taken == Taken::Unreadable && probe_ != SearchProbe::Listen &&
        (speed_row_.has(SearchAnswer::SelfSending) ||
         speed_row_.has(SearchAnswer::SelfSendingFour))) {
        // The sensor's own frames are its stream, not an unreadable answer: they neither
        // count towards giving up on this speed nor hide an answer sent next to them.
        const std::vector<QByteArray> rest = without_own_frames(reply);
        if (rest.empty())
            return {};
        for (const QByteArray& part : rest) {
            taken = take(part);
            if (taken != Taken::Unreadable)
                break;
        }
    }
    switch (taken) {
        case Taken::Unreadable:
            if (probe_ == SearchProbe::Listen) {
                // Nobody was asked: bytes that form no frame are the line's noise (or a sensor
                // at another speed), not a reply; they never end the speed.
                line_noisy_ = true;
                ++unreadable_total_;
                return {};
            }
            ++unreadable_in_row_;
            ++unreadable_total_;
            if (speed_answered_ || frames::looks_like_two_replies(reply))
                ++clash_hints_;
            return {};  // the probe waits on for an answer it can read
        case Taken::Pending:
            return {};  // the listening goes on for the frame that confirms it
        case Taken::Answer:
            // An answer read with a copy of itself beside it: a second sensor at the same
            // address answered too (a sensor that sends on its own repeats its frames anyway).
            if (probe_ != SearchProbe::Listen && !speed_row_.has(SearchAnswer::SelfSending) &&
                !speed_row_.has(SearchAnswer::SelfSendingFour) &&
                frames::looks_like_two_replies(reply))
                ++clash_hints_;
            break;
    }
    answered_ = true;
    unreadable_in_row_ = 0;
    LinkEffects effects;
    effects.next_cycle_now = true;
    return effects;
}

std::vector<QByteArray> SearchMachine::without_own_frames(const QByteArray& reply) const {
    const SearchAnswer kind = speed_row_.has(SearchAnswer::SelfSendingFour)
                                  ? SearchAnswer::SelfSendingFour
                                  : SearchAnswer::SelfSending;
    const stream_frames::StreamLayout layout = layout_of(kind);
    const int length = stream_frames::frame_bytes(layout);
    const stream_frames::StructuredFrames found = stream_frames::take_frames(reply, layout);
    if (found.frames.isEmpty())
        return {reply};
    // The bytes between the frames; at either end fewer than a frame's bytes are the rest of
    // a frame cut where the reply was handed over (or a stray byte), nothing to read.
    std::vector<std::pair<int, int>> gaps;  // begin, end
    int from = 0;
    for (int i = 0; i < found.starts.size(); ++i) {
        if (found.starts[i] > from)
            gaps.emplace_back(from, found.starts[i]);
        from = found.starts[i] + length;
    }
    if (from < reply.size())
        gaps.emplace_back(from, reply.size());
    if (!gaps.empty() && gaps.front().first == 0 && gaps.front().second < length)
        gaps.erase(gaps.begin());
    if (!gaps.empty() && gaps.back().second == reply.size() &&
        gaps.back().second - gaps.back().first < length)
        gaps.pop_back();
    if (gaps.empty())
        return {};
    // The answer is one of the gaps, or all of them with what lies between, or a gap with the
    // frame before it (an answer whose first bytes happen to look like a frame: a Modbus
    // answer from 0xFF can).
    std::vector<QByteArray> parts;
    for (const auto& [begin, stop] : gaps) {
        parts.push_back(reply.mid(begin, stop - begin));
        if (found.starts.contains(begin - length))
            parts.push_back(reply.mid(begin - length, stop - begin + length));
    }
    if (gaps.size() > 1)
        parts.push_back(reply.mid(gaps.front().first, gaps.back().second - gaps.front().first));
    return parts;
}

SearchMachine::Taken SearchMachine::take(const QByteArray& reply) {
    if (answered_)
        return Taken::Answer;  // a further frame (a sensor sending on its own) tells nothing new
    if (probe_ == SearchProbe::Listen)
        return take_listened(reply);
    // Stray bytes before the answer (noise on the line just before it, with no pause between):
    // the answer is looked for from each of the first few bytes.
    const int tries = std::min(kStrayBytes, std::max(0, static_cast<int>(reply.size()) - 1));
    for (int skip = 0; skip <= tries; ++skip) {
        const Taken taken = take_at_start(reply.mid(skip), skip);
        if (taken != Taken::Unreadable)
            return taken;
    }
    return Taken::Unreadable;
}

SearchMachine::Taken SearchMachine::take_listened(const QByteArray& reply) {
    // One frame proves little here: its check is one added byte, which bytes read at a wrong
    // speed pass by chance, and the port may still hold a frame sent before it moved to this
    // speed. A sensor that sends on its own is found by a second frame of the same kind, in
    // the same reply (a sensor that sends faster than the quiet gap) or a later one. The
    // reply is framed by structure; the kind whose frames cover more of it is the sensor's,
    // and frames must be most of the reply (stray bytes beside them are noise).
    struct Framed {
        SearchAnswer kind;
        int frames = 0;
        int bytes = 0;
        distance_frames::Reading first;
    };
    Framed best{SearchAnswer::SelfSending, 0, 0, std::nullopt};
    for (SearchAnswer kind : {SearchAnswer::SelfSendingFour, SearchAnswer::SelfSending}) {
        const stream_frames::StreamLayout layout = layout_of(kind);
        const stream_frames::StructuredFrames found = stream_frames::take_frames(reply, layout);
        const int bytes = found.frames.size() * stream_frames::frame_bytes(layout);
        if (found.frames.isEmpty() || bytes <= best.bytes)
            continue;
        const DistanceMode mode = kind == SearchAnswer::SelfSendingFour
                                      ? DistanceMode::FourAutomatic
                                      : DistanceMode::Automatic;
        best = {kind, static_cast<int>(found.frames.size()), bytes,
                read_as(mode, found.frames.first())};
    }
    if (best.frames == 0 || 2 * best.bytes < reply.size() || !best.first)
        return Taken::Unreadable;
    if (best.bytes < reply.size())
        line_noisy_ = true;  // noise beside the frames
    if (best.frames < 2 && heard_once_ != best.kind) {
        heard_once_ = best.kind;
        return Taken::Pending;
    }
    if (!speed_row_.has(best.kind))
        speed_row_.answers.push_back(best.kind);
    if (speed_row_.reading < 0)
        speed_row_.reading = (*best.first)[0];
    speed_answered_ = true;
    return Taken::Answer;
}

int SearchMachine::row_of_scan_answer(bool modbus, int address, bool from_broadcast) const {
    for (std::size_t i = speed_first_row_; i < rows_.size(); ++i) {
        const SearchRow& row = rows_[i];
        if (modbus) {
            if (row.modbus_address == address)
                return static_cast<int>(i);
            // A sensor uses one address for both protocols: the Modbus address of the sensor
            // that answered the broadcast from 0xFF and the QXV query at this address.
            if (row.modbus_address < 0 && row.qxv_address == address)
                return static_cast<int>(i);
            // The sensor that answered the broadcast from 0xFF answers its address the same
            // way: its address is learnt here.
            if (from_broadcast && row.modbus_address < 0 && row.has(SearchAnswer::Modbus))
                return static_cast<int>(i);
        } else {
            if (row.qxv_address == address)
                return static_cast<int>(i);
            // A sensor uses one address for both protocols: the QXV address of a sensor found
            // by its Modbus address.
            if (row.qxv_address < 0 && row.modbus_address == address)
                return static_cast<int>(i);
        }
    }
    return -1;
}

SearchMachine::Taken SearchMachine::take_at_start(const QByteArray& reply, int strays) {
    auto note = [this](SearchAnswer answer, const distance_frames::Reading& reading) {
        if (!speed_row_.has(answer))
            speed_row_.answers.push_back(answer);
        if (reading && speed_row_.reading < 0)
            speed_row_.reading = (*reading)[0];
        speed_answered_ = true;
        return Taken::Answer;
    };
    switch (probe_) {
        case SearchProbe::Listen:
            return take_listened(reply);
        case SearchProbe::Trigger: {
            for (const auto& [mode, answer] :
                 {std::make_pair(DistanceMode::FourTriggered, SearchAnswer::FourDistance),
                  std::make_pair(DistanceMode::Triggered, SearchAnswer::Distance)}) {
                const int length = distance_length(mode);
                const int after = reply.size() - length;
                if (after < 0 || after > kStrayBytes)
                    continue;
                const auto frame = distance_reply(mode, reply.left(length));
                if (!frame)
                    continue;
                // A frame with stray bytes around it is taken when asked again gives one too.
                if ((strays > 0 || after > 0) && !asked_again_) {
                    ask_again_ = true;
                    return Taken::Pending;
                }
                return note(answer, frame);
            }
            return Taken::Unreadable;
        }
        case SearchProbe::ModbusMonitor: {
            // A broadcast may be answered from the sensor's own address.
            const int from = reply.isEmpty() ? kBroadcast : frames::at(reply, 0);
            const auto reading = read_as(DistanceMode::ModbusMonitor, reply, from);
            if (!reading)
                return Taken::Unreadable;
            if (from != kBroadcast)
                speed_row_.modbus_address = from;
            broadcast_reading_ = (*reading)[0];
            return note(SearchAnswer::Modbus, reading);
        }
        case SearchProbe::QxvQuery: {
            const auto reading = read_as(DistanceMode::Qxv, reply, options_.first_address);
            if (!reading)
                return Taken::Unreadable;
            speed_row_.qxv_address = options_.first_address;
            return note(SearchAnswer::Qxv, reading);
        }
        case SearchProbe::Information: {
            WaveRequester wave;
            const WaveRequester::Reply decoded = wave.decode_reply(reply, reply.size());
            if (!decoded.info)
                return Taken::Unreadable;
            speed_row_.model = text_of(decoded.info->model);
            speed_row_.hardware = text_of(decoded.info->hardware);
            speed_row_.firmware = text_of(decoded.info->firmware);
            distance_frames::Reading reading;
            reading = std::array<int, 4>{decoded.info->processed, 0, 0, 0};
            return note(SearchAnswer::Information, reading);
        }
        case SearchProbe::Bootloader: {
            const upgrade_frames::Reply answer = upgrade_frames::read_reply(reply);
            if (answer.command != upgrade_frames::kVersion + 0x80)
                return Taken::Unreadable;
            speed_row_.bootloader = text_of(answer.version);
            return note(SearchAnswer::Bootloader, std::nullopt);
        }
        case SearchProbe::ModbusAddress:
        case SearchProbe::QxvAddress: {
            const bool modbus = probe_ == SearchProbe::ModbusAddress;
            const auto reading =
                read_as(modbus ? DistanceMode::ModbusMonitor : DistanceMode::Qxv, reply, address_);
            if (!reading)
                return Taken::Unreadable;
            const bool from_broadcast = modbus && frames::at(reply, 0) == kBroadcast;
            if (from_broadcast && held_) {
                // It answers its address as it answered the broadcast: the same sensor.
                held_ = false;
                rows_.push_back(speed_row_);
            }
            int index = row_of_scan_answer(modbus, address_, from_broadcast);
            const bool created = index < 0;
            if (created) {
                SearchRow row;
                row.port = options_.port;
                row.baud = speed_row_.baud;
                row.framing = speed_row_.framing;
                row.reading = (*reading)[0];
                rows_.push_back(row);
                index = static_cast<int>(rows_.size()) - 1;
            }
            SearchRow& row = rows_[static_cast<std::size_t>(index)];
            const SearchRow before = row;
            const SearchAnswer answer = modbus ? SearchAnswer::Modbus : SearchAnswer::Qxv;
            if (!row.has(answer))
                row.answers.push_back(answer);
            (modbus ? row.modbus_address : row.qxv_address) = address_;
            const bool changed = created || row.answers != before.answers ||
                                 row.modbus_address != before.modbus_address ||
                                 row.qxv_address != before.qxv_address;
            if (changed)
                report_row(index);
            return Taken::Answer;
        }
    }
    return Taken::Unreadable;
}
