/*
 * Separates a Telnet byte stream into line data and events, decides the replies to option
 * requests, and builds the outgoing frames. The decoder keeps its state between calls, so a
 * command may be split across chunks at any byte. The negotiator tracks each option for both
 * directions and replies to a change of state or a first refusal, which keeps two ends from
 * answering each other endlessly. The remaining functions encode values for COM port commands;
 * line data has to pass through escape before it is sent.
 */
#include "link/telnet_options.h"

namespace telnet {

// Appends to `data` and `events` without clearing them. Example: the bytes 65, 255, 255, 66 add
// 65, 255, 66 to `data`, because a doubled 255 stands for one.
void Decoder::feed(const QByteArray& chunk, QByteArray* data, std::vector<Event>* events) {
    for (const char c : chunk) {
        const auto b = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Data:
                if (b == kIac)
                    state_ = State::Command;
                else
                    data->append(c);
                break;
            case State::Command:
                // Back to plain data unless a branch below finds a command that has more bytes to
                // come.
                state_ = State::Data;
                if (b == kIac) {
                    data->append(c);  // an escaped 255 of the line
                } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    verb_ = b == kWill   ? Event::Kind::Will
                            : b == kWont ? Event::Kind::Wont
                            : b == kDo   ? Event::Kind::Do
                                         : Event::Kind::Dont;
                    state_ = State::Verb;
                } else if (b == kSubnegotiationBegin) {
                    state_ = State::SubOption;
                }
                // Any other command (NOP, go-ahead, break, a stray SE) carries no meaning for
                // the line and is dropped.
                break;
            case State::Verb:
                // The verb was remembered from the byte before, which may have come in an earlier
                // chunk.
                events->push_back(Event{verb_, b, {}});
                state_ = State::Data;
                break;
            case State::SubOption:
                sub_option_ = b;
                sub_payload_.clear();
                sub_too_long_ = false;
                state_ = State::SubData;
                break;
            case State::SubData:
                // Payload past kMaxSubnegotiation is not stored, which bounds the memory a peer
                // can claim, but it is still consumed up to the end mark so that decoding stays in
                // step.
                if (b == kIac)
                    state_ = State::SubCommand;
                else if (sub_payload_.size() < kMaxSubnegotiation)
                    sub_payload_.append(c);
                else
                    sub_too_long_ = true;
                break;
            case State::SubCommand:
                if (b == kIac) {
                    if (sub_payload_.size() < kMaxSubnegotiation)
                        sub_payload_.append(c);
                    else
                        sub_too_long_ = true;
                    state_ = State::SubData;
                } else if (b == kSubnegotiationEnd) {
                    // An overlong subnegotiation is dropped whole; a cut-off value could be taken
                    // for a valid one.
                    if (!sub_too_long_)
                        events->push_back(
                            Event{Event::Kind::Subnegotiation, sub_option_, sub_payload_});
                    sub_payload_.clear();
                    state_ = State::Data;
                } else {
                    // IAC followed by anything but IAC or SE inside a subnegotiation breaks
                    // it off; the byte is read as the command after IAC.
                    sub_payload_.clear();
                    state_ = State::Command;
                    // The nested call handles this single byte in the Command state and goes no
                    // deeper, since that state does not call feed. fromRawData does not copy, so
                    // `again` has to outlive the call. The outer loop then goes on in whatever
                    // state the byte led to.
                    const char again[1] = {c};
                    feed(QByteArray::fromRawData(again, 1), data, events);
                }
                break;
        }
    }
}

bool Negotiator::client_may_use(unsigned char option) {
    return option == kComPortOption || option == kBinaryOption;
}

bool Negotiator::server_may_use(unsigned char option) {
    return option == kBinaryOption || option == kSuppressGoAheadOption;
}

// The asked flags mark requests still without an answer. With no flag set this returns four
// requests of three bytes, 12 in all; a second call before any answer returns nothing.
QByteArray Negotiator::opening_requests() {
    QByteArray out;
    for (const unsigned char option : {kComPortOption, kBinaryOption}) {
        if (!local_[option] && !asked_local_[option]) {
            asked_local_[option] = true;
            out += negotiation(kWill, option);
        }
    }
    for (const unsigned char option : {kBinaryOption, kSuppressGoAheadOption}) {
        if (!remote_[option] && !asked_remote_[option]) {
            asked_remote_[option] = true;
            out += negotiation(kDo, option);
        }
    }
    return out;
}

// Returns the bytes to send back, empty when no reply is due. Events should be passed in the order
// they were decoded, as each reply depends on the flags left by earlier ones.
QByteArray Negotiator::answer(const Event& e) {
    const unsigned char x = e.option;
    switch (e.kind) {
        case Event::Kind::Do:
            if (client_may_use(x)) {
                // A Do that answers our own Will just switches the option on; only an unasked one
                // is confirmed with a Will. A repeated Do finds the option on and gets no reply.
                const bool asked = asked_local_[x];
                asked_local_[x] = false;
                if (!local_[x]) {
                    local_[x] = true;
                    if (!asked)
                        return negotiation(kWill, x);
                }
            } else if (!refused_local_[x]) {
                // An option we do not support is refused once; further requests for it stay
                // unanswered.
                refused_local_[x] = true;
                return negotiation(kWont, x);
            }
            return {};
        case Event::Kind::Dont:
            // Remembered separately because a refused COM port option would otherwise look the
            // same as one not yet answered.
            if (x == kComPortOption)
                com_port_refused_ = true;
            asked_local_[x] = false;
            // Only an option that was on needs the confirming Wont; a Dont for one that is off
            // changes nothing.
            if (local_[x]) {
                local_[x] = false;
                return negotiation(kWont, x);
            }
            return {};
        case Event::Kind::Will:
            // Mirrors the Do case for the server's side: an unasked offer we accept gets a Do, the
            // answer to our own request gets nothing.
            if (server_may_use(x)) {
                const bool asked = asked_remote_[x];
                asked_remote_[x] = false;
                if (!remote_[x]) {
                    remote_[x] = true;
                    if (!asked)
                        return negotiation(kDo, x);
                }
            } else if (!refused_remote_[x]) {
                refused_remote_[x] = true;
                return negotiation(kDont, x);
            }
            return {};
        case Event::Kind::Wont:
            asked_remote_[x] = false;
            if (remote_[x]) {
                remote_[x] = false;
                return negotiation(kDont, x);
            }
            return {};
        case Event::Kind::Subnegotiation:
            return {};
    }
    return {};
}

// Doubles each 255 so the receiver does not read it as a command: 1, 255, 2 becomes 1, 255, 255,
// 2. Data without a 255 is returned as it is. Apply it once only, as a second pass would double
// the bytes again.
QByteArray escape(const QByteArray& data) {
    if (!data.contains(static_cast<char>(kIac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (static_cast<unsigned char>(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray negotiation(unsigned char verb, unsigned char option) {
    QByteArray out;
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(verb));
    out.append(static_cast<char>(option));
    return out;
}

QByteArray com_port_command(unsigned char command, const QByteArray& value) {
    QByteArray out;
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(kSubnegotiationBegin));
    out.append(static_cast<char>(kComPortOption));
    out.append(static_cast<char>(command));
    // Only the value is escaped; the framing marks around it must stay single to be recognised as
    // commands.
    out.append(escape(value));
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(kSubnegotiationEnd));
    return out;
}

// Most significant byte first: 9600 is 0x2580 and becomes 00 00 25 80.
QByteArray baud_rate_value(quint32 baud) {
    QByteArray v(4, '\0');
    v[0] = static_cast<char>((baud >> 24) & 0xff);
    v[1] = static_cast<char>((baud >> 16) & 0xff);
    v[2] = static_cast<char>((baud >> 8) & 0xff);
    v[3] = static_cast<char>(baud & 0xff);
    return v;
}

// Reverses baud_rate_value. A value that is not exactly four bytes long gives 0, so callers have
// to treat 0 as no speed.
quint32 baud_rate_of(const QByteArray& value) {
    if (value.size() != 4)
        return 0;
    quint32 baud = 0;
    // Without the unsigned cast a byte such as 0x80 could be sign-extended and overwrite the
    // higher bytes.
    for (const char c : value)
        baud = (baud << 8) | static_cast<unsigned char>(c);
    return baud;
}

// Here and in the two functions below, 0 means the setting has no code, so test for it before
// sending.
unsigned char data_size_code(int data_bits) {
    return data_bits >= 5 && data_bits <= 8 ? static_cast<unsigned char>(data_bits) : 0;
}

unsigned char parity_code(const QString& parity) {
    if (parity == QLatin1String("None"))
        return 1;
    if (parity == QLatin1String("Odd"))
        return 2;
    if (parity == QLatin1String("Even"))
        return 3;
    return 0;
}

// The codes do not follow the size: 1.5 stop bits is 3, after 2 for two. Comparing doubles exactly
// works because 1, 1.5 and 2 have exact binary forms.
unsigned char stop_size_code(double stop_bits) {
    if (stop_bits == 1)
        return 1;
    if (stop_bits == 2)
        return 2;
    if (stop_bits == 1.5)
        return 3;
    return 0;
}

}  // namespace telnet
