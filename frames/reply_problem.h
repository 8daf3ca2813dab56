// Why an awaited reply did not count: nothing came, something came that failed its check, or
// a Modbus slave answered with an exception. The command line and the window name the three
// apart instead of calling them all "no reply".
#pragma once

#include <QByteArray>
#include <QString>

namespace frames {

struct ReplyProblem {
    enum class Kind {
        NoReply,    // nothing arrived
        BadCheck,   // bytes arrived that are no valid reply (`bytes`)
        Exception,  // a Modbus exception reply: slave, function | 0x80, `exception`, good CRC
    };
    Kind kind = Kind::NoReply;
    int exception = 0;
    QByteArray bytes;
    // The bytes look like two sensors answering one question (looks_like_two_replies).
    bool possible_address_clash = false;
};

// Whether `bytes`, which are no valid reply as a whole, look like the answers of two sensors
// at one address to one question: the same answer twice back to back, or a whole Modbus frame
// (its CRC right) with more bytes before or after it that begin with the same address. Only a
// hint: a line's noise can look alike.
bool looks_like_two_replies(const QByteArray& bytes);

// What `buffer` (bytes that did not pass as the reply) is; NoReply for an empty buffer.
ReplyProblem classify_reply(const QByteArray& buffer);

// The standard name of a Modbus exception code ("Illegal Data Address"); "unknown exception"
// for a code the standard does not name.
QString modbus_exception_name(int code);

// "no reply", "a reply that failed its check: 01 83 …", "Modbus exception 2 (Illegal Data
// Address)"; in Chinese with language 0. The bytes are shown only when `with_bytes`. A
// possible address clash is named after them.
QString reply_problem_text(const ReplyProblem& problem, int language, bool with_bytes = true);

}  // namespace frames
