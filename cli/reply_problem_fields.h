// The JSON fields of a reply that did not count (frames::ReplyProblem): "error" is "no reply",
// "bad check" (with "bytes") or "exception" (with "exception" and "exception_name").
#pragma once

#include "cli/job_context.h"
#include "frames/reply_problem.h"

inline void add_problem_fields(JobEvent& e, const frames::ReplyProblem& p) {
    using Kind = frames::ReplyProblem::Kind;
    e.fields.insert(QStringLiteral("error"), p.kind == Kind::NoReply ? QStringLiteral("no reply")
                                             : p.kind == Kind::BadCheck
                                                 ? QStringLiteral("bad check")
                                                 : QStringLiteral("exception"));
    if (!p.bytes.isEmpty())
        e.fields.insert(QStringLiteral("bytes"), QString::fromLatin1(p.bytes.toHex(' ').toUpper()));
    if (p.possible_address_clash)
        e.fields.insert(QStringLiteral("possible_address_clash"), true);
    if (p.kind == Kind::Exception) {
        e.fields.insert(QStringLiteral("exception"), p.exception);
        e.fields.insert(QStringLiteral("exception_name"),
                        frames::modbus_exception_name(p.exception));
    }
}
