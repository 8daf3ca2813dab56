// Telnet option handling for network ports: the byte stream of a serial device server that
// speaks the Telnet COM-port option (RFC 2217) mixes the line's data with option commands.
// The decoder splits them apart; the encoder builds the commands the client sends. Pure.
//
// The stream comes from the network, so nothing in it may make the decoder grow without
// bound: a subnegotiation longer than kMaxSubnegotiation bytes is dropped whole, and every
// event is at least two bytes of input.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace telnet {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSubnegotiationBegin = 250;
constexpr unsigned char kSubnegotiationEnd = 240;

constexpr unsigned char kBinaryOption = 0;
constexpr unsigned char kSuppressGoAheadOption = 3;
constexpr unsigned char kComPortOption = 44;

// The COM-port option's commands, client to server. The server answers a command with the
// same number plus kServerReply, carrying the value it now uses.
namespace com_port {
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kPurgeData = 12;
constexpr unsigned char kServerReply = 100;

constexpr unsigned char kNoFlowControl = 1;
constexpr unsigned char kPurgeBothBuffers = 3;
}  // namespace com_port

struct Event {
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation };
    Kind kind = Kind::Will;
    unsigned char option = 0;
    QByteArray payload;  // a subnegotiation's bytes after the option, IAC IAC undone
};

class Decoder {
  public:
    static constexpr int kMaxSubnegotiation = 64;

    // Appends the line's data in `chunk` to `data` and the option commands to `events`.
    // State carries over between chunks: a command may be split anywhere.
    void feed(const QByteArray& chunk, QByteArray* data, std::vector<Event>* events);
    void reset() { *this = Decoder(); }

  private:
    enum class State { Data, Command, Verb, SubOption, SubData, SubCommand };
    State state_ = State::Data;
    Event::Kind verb_ = Event::Kind::Will;
    unsigned char sub_option_ = 0;
    QByteArray sub_payload_;
    bool sub_too_long_ = false;
};

// Which options each side uses, and the answers that keep both ends agreed. The client
// offers the COM-port option and binary transmission, and accepts binary transmission and
// suppressed go-ahead from the server; everything else is refused. An answer is sent only when
// a side's state changes, so a server repeating a request gets no endless replies.
class Negotiator {
  public:
    // What to send the server for its request `e` (Will/Wont/Do/Dont; other kinds: nothing).
    QByteArray answer(const Event& e);
    // The client's opening requests, marked as asked so that the server's agreement is not
    // answered again.
    QByteArray opening_requests();
    bool client_uses(unsigned char option) const { return local_[option]; }
    bool server_uses(unsigned char option) const { return remote_[option]; }
    // The server said DONT COM-PORT-OPTION: it has no COM-port control.
    bool com_port_refused() const { return com_port_refused_; }

  private:
    static bool client_may_use(unsigned char option);
    static bool server_may_use(unsigned char option);
    bool local_[256] = {};
    bool remote_[256] = {};
    bool asked_local_[256] = {};
    bool asked_remote_[256] = {};
    bool refused_local_[256] = {};
    bool refused_remote_[256] = {};
    bool com_port_refused_ = false;
};

// Data for the line, with IAC doubled.
QByteArray escape(const QByteArray& data);
// IAC <verb> <option>; `verb` is kWill, kWont, kDo or kDont.
QByteArray negotiation(unsigned char verb, unsigned char option);
// IAC SB COM-PORT-OPTION <command> <value> IAC SE, IAC in the value doubled.
QByteArray com_port_command(unsigned char command, const QByteArray& value);

// The COM-port option's values for the line settings; 0 when the setting has no code.
QByteArray baud_rate_value(quint32 baud);  // four bytes, network order
unsigned char data_size_code(int data_bits);
unsigned char parity_code(const QString& parity);  // "None", "Odd", "Even"
unsigned char stop_size_code(double stop_bits);    // 1, 2, 1.5
// The baud rate in a server's reply to SET-BAUDRATE; 0 when the value is not four bytes.
quint32 baud_rate_of(const QByteArray& value);

}  // namespace telnet
