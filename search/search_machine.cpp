#include "search/search_machine.h"

#include <QRegularExpression>
#include <algorithm>

#include "frames/byte_frames.h"
#include "frames/distance_frames.h"
#include "frames/frames.h"
#include "frames/reply_problem.h"
#include "frames/upgrade_frames.h"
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

// A distance frame's check is one added byte, which stray bytes pass one time in 256: the search
// takes only a reply that is the whole frame, from its FF, on top of the page's rule.
distance_frames::Reading distance_reply(DistanceMode mode, const QByteArray& reply) {
    const int length =
        (mode == DistanceMode::FourAutomatic || mode == DistanceMode::FourTriggered) ? 10 : 4;
    if (reply.size() != length || frames::at(reply, 0) != 0xFF)
        return std::nullopt;
    return read_as(mode, reply);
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
    // The first distance protocol that answered, in the order of the questions (an address
    // scan's row has only its own).
    for (SearchAnswer answer : answers)
        if (answer != SearchAnswer::Information && answer != SearchAnswer::Bootloader)
            return answer_name(answer);
    return {};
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

bool SearchMachine::start() {
    speeds_ = search_rules::most_common_first(options_.speeds);
    if (speeds_.empty()) {
        end(SearchEnd::Completed, QStringLiteral("no speed to try"));
        return false;
    }
    progress_.total = static_cast<int>(speeds_.size()) * probes_per_speed();
    speed_index_ = 0;
    return begin_speed();
}

bool SearchMachine::begin_speed() {
    const int baud = speeds_[speed_index_];
    state_ = SearchState::Moving;
    if (!host_.move_to(baud)) {
        end(SearchEnd::PortFailed, QStringLiteral("the port could not be opened at %1 baud "
                                                  "(adapter unplugged or speed refused)")
                                       .arg(baud));
        return false;
    }
    state_ = SearchState::Probing;
    probe_ = SearchProbe::Listen;
    asked_ = false;
    answered_ = false;
    speed_answered_ = false;
    heard_once_.reset();
    unreadable_in_row_ = 0;
    speed_row_ = SearchRow();
    speed_row_.port = options_.port;
    speed_row_.baud = baud;
    speed_row_.framing = options_.framing;
    progress_.baud = baud;
    report_progress();
    return true;
}

void SearchMachine::stop() {
    if (state_ != SearchState::Done && state_ != SearchState::Idle)
        end(SearchEnd::Stopped, QStringLiteral("stopped"));
}

void SearchMachine::end(SearchEnd end, const QString& reason) {
    state_ = SearchState::Done;
    host_.ended(end, reason);
}

void SearchMachine::report_progress() {
    progress_.found = static_cast<int>(rows_.size());
    host_.progressed(progress_);
}

double SearchMachine::cycle_seconds(double previous) const {
    if (state_ != SearchState::Probing)
        return previous;
    if (probe_ == SearchProbe::Listen)
        return heard_once_ ? 2 * options_.listen_seconds : options_.listen_seconds;
    // The time-out counts from the end of the request's time on the line; an answer that began
    // within it holds the next probe back (reply_hold_seconds).
    const int baud = speeds_[speed_index_];
    return probe_bytes().size() * 10.0 / baud + options_.reply_timeout;
}

double SearchMachine::reply_hold_seconds() const {
    if (state_ != SearchState::Probing)
        return 0.0;
    const int baud = speeds_[speed_index_];
    return answer_bytes(probe_) * 10.0 / baud + gap_seconds() + kHoldMarginSeconds;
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
    switch (probe_) {
        case SearchProbe::Listen:
        case SearchProbe::Trigger:
        case SearchProbe::ModbusMonitor:
        case SearchProbe::QxvQuery:
        case SearchProbe::Information:
            if (unreadable_in_row_ < kUnreadableLimit) {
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
    // The unaddressed questions are done: their row, then the scans at a speed that answered.
    if (speed_answered_) {
        rows_.push_back(speed_row_);
        host_.found(speed_row_);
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

bool SearchMachine::next_speed() {
    if (++speed_index_ < speeds_.size())
        return begin_speed() && true;
    // Replies that look like two answers in one, or that came garbled where the same
    // questions had been answered readably, may be two sensors sharing an address.
    const QString clash =
        clash_hints_ > 0
            ? QStringLiteral(
                  "; %1 of them looked like two answers at once: possibly two sensors at one "
                  "address")
                  .arg(clash_hints_)
            : QString();
    if (!rows_.empty()) {
        QString reason = QStringLiteral("%1 found").arg(rows_.size());
        if (clash_hints_ > 0)
            reason +=
                QStringLiteral("; %1 replies could not be read").arg(unreadable_total_) + clash;
        end(SearchEnd::Completed, reason);
    } else if (unreadable_total_ > 0) {
        end(SearchEnd::Completed,
            QStringLiteral("nothing found; %1 replies could not be read (another framing, or "
                           "not a sensor of this kind?)")
                    .arg(unreadable_total_) +
                clash);
    } else {
        end(SearchEnd::Completed, QStringLiteral("nothing answered"));
    }
    return false;
}

LinkEffects SearchMachine::reply_framed(const QByteArray& reply) {
    if (state_ != SearchState::Probing || !asked_)
        return {};
    Taken taken = take(reply);
    if (taken == Taken::Unreadable && probe_ != SearchProbe::Listen) {
        // The sensor's own frames are its stream, not an unreadable answer: they neither
        // count towards giving up on this speed nor hide an answer sent next to them.
        const QByteArray rest = without_own_frames(reply);
        if (rest.isEmpty())
            return {};
        if (rest.size() != reply.size())
            taken = take(rest);
    }
    switch (taken) {
        case Taken::Unreadable:
            ++unreadable_in_row_;
            ++unreadable_total_;
            if (speed_answered_ || frames::looks_like_two_replies(reply))
                ++clash_hints_;
            return {};  // the probe waits on for an answer it can read
        case Taken::Pending:
            return {};  // the listening goes on for the frame that confirms it
        case Taken::Answer:
            break;
    }
    answered_ = true;
    unreadable_in_row_ = 0;
    LinkEffects effects;
    effects.next_cycle_now = true;
    return effects;
}

QByteArray SearchMachine::without_own_frames(QByteArray reply) const {
    DistanceMode mode;
    int length;
    if (speed_row_.has(SearchAnswer::SelfSendingFour)) {
        mode = DistanceMode::FourAutomatic;
        length = 10;
    } else if (speed_row_.has(SearchAnswer::SelfSending)) {
        mode = DistanceMode::Automatic;
        length = 4;
    } else {
        return reply;
    }
    while (reply.size() >= length && distance_reply(mode, reply.left(length)))
        reply.remove(0, length);
    while (reply.size() >= length && distance_reply(mode, reply.right(length)))
        reply.chop(length);
    return reply;
}

SearchMachine::Taken SearchMachine::take(const QByteArray& reply) {
    if (answered_)
        return Taken::Answer;  // a further frame (a sensor sending on its own) tells nothing new
    auto note = [this](SearchAnswer answer, const distance_frames::Reading& reading) {
        if (!speed_row_.has(answer))
            speed_row_.answers.push_back(answer);
        if (reading && speed_row_.reading < 0)
            speed_row_.reading = (*reading)[0];
        speed_answered_ = true;
        return Taken::Answer;
    };
    switch (probe_) {
        case SearchProbe::Listen: {
            // One frame proves little here: its check is one added byte, which bytes read at a
            // wrong speed pass by chance, and the port may still hold a frame sent before it
            // moved to this speed. A sensor that sends on its own is found by a second frame
            // of the same kind.
            const auto four = distance_reply(DistanceMode::FourAutomatic, reply);
            const auto one = four ? four : distance_reply(DistanceMode::Automatic, reply);
            if (!one)
                return Taken::Unreadable;
            const SearchAnswer kind =
                four ? SearchAnswer::SelfSendingFour : SearchAnswer::SelfSending;
            if (heard_once_ != kind) {
                heard_once_ = kind;
                return Taken::Pending;
            }
            return note(kind, one);
        }
        case SearchProbe::Trigger:
            if (const auto four = distance_reply(DistanceMode::FourTriggered, reply))
                return note(SearchAnswer::FourDistance, four);
            if (const auto one = distance_reply(DistanceMode::Triggered, reply))
                return note(SearchAnswer::Distance, one);
            return Taken::Unreadable;
        case SearchProbe::ModbusMonitor: {
            // A broadcast may be answered from the sensor's own address.
            const int from = reply.isEmpty() ? kBroadcast : frames::at(reply, 0);
            const auto reading = read_as(DistanceMode::ModbusMonitor, reply, from);
            if (!reading)
                return Taken::Unreadable;
            if (from != kBroadcast)
                speed_row_.modbus_address = from;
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
            SearchRow row;
            row.port = options_.port;
            row.baud = speed_row_.baud;
            row.framing = options_.framing;
            row.answers = {modbus ? SearchAnswer::Modbus : SearchAnswer::Qxv};
            (modbus ? row.modbus_address : row.qxv_address) = address_;
            row.reading = (*reading)[0];
            rows_.push_back(row);
            host_.found(row);
            return Taken::Answer;
        }
    }
    return Taken::Unreadable;
}
